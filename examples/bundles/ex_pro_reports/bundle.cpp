// A bundle without an activator: the filter list in its manifest is what it demonstrates.
namespace {
[[maybe_unused]] constexpr int placeholder = 0;
}
