// A bundle without an activator whose manifest carries a long filter list.
extern "C" int bi_filters_huge_marker() {
  return 1;
}
