// A bundle without an activator whose manifest has no component name.
extern "C" int in_nameless_marker() {
  return 1;
}
