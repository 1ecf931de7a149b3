// Claims an activator in its manifest but exports none: starting it must fail.
extern "C" int fw_no_activator_marker() {
  return 1;
}
