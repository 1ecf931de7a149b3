// A bundle without an activator whose manifest carries a value of a wrong kind.
extern "C" int bi_filters_number_marker() {
  return 1;
}
