// A bundle without an activator whose manifest declares configurations for ConfigurationAdmin.
extern "C" int cm_declared_marker() {
  return 1;
}
