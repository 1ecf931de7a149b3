extern "C" int tb_not_a_bundle_answer() {
  return 42;
}
