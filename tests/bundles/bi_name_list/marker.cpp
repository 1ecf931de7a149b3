// A bundle without an activator whose manifest carries a value of a wrong kind.
extern "C" int bi_name_list_marker() {
  return 1;
}
