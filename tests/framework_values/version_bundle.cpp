// A bundle without an activator: only its manifest matters.
extern "C" int fv_version_marker() {
  return 1;
}
