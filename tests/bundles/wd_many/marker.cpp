// The bundles wd_many_1 to wd_many_50 are built from this file, each with a manifest of its own:
// many bundle files with distinct symbolic names. They have no activator.
extern "C" int wd_many_marker() {
  return 1;
}
