// A bundle without an activator whose manifest holds markup, which a console must show as text.
extern "C" int cs_markup_marker() {
  return 1;
}
