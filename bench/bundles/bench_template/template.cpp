// The library every benchmark bundle is copied from. It has no activator, so a copy may carry any
// symbolic name in its manifest; the benchmarks register services through the copies' contexts.
extern "C" int bench_template_marker() {
  return 1;
}
