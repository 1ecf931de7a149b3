// A bundle without an activator: it starts and stops with nothing to run.
extern "C" int fw_plain_marker() {
  return 1;
}
