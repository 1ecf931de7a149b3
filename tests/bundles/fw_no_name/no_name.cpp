// A bundle whose manifest lacks bundle.symbolic_name: installing it must fail.
extern "C" int fw_no_name_marker() {
  return 1;
}
