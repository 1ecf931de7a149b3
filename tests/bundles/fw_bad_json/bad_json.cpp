// A bundle whose manifest is JSON but no object: installing it must fail on the manifest.
extern "C" int fw_bad_json_marker() {
  return 1;
}
