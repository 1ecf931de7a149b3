/*
 * Holds the std::ostream forms of the report methods to the text of the std::stringstream forms,
 * and keeps the signatures of the latter in place. The signatures are checked at compile time
 * through typed member pointers and a stream type that only the std::stringstream& form can
 * accept. The tests then run both families against the same container state and compare the
 * output, including the refusal of a reference to nothing.
 */
#include "report_fixture.h"
#include "support/console_capture.h"

#include <relay/us_container/MicroServicesContainer.h>

#include <cppmicroservices/BundleContext.h>

#include <gtest/gtest.h>

#include <iostream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace relay::test {
namespace {

using relay::us_container::MicroServicesContainer;
using Reference = cppmicroservices::ServiceReference<void>;

// The declared stream forms stay, with their exact signatures, beside the added ones.
[[maybe_unused]] constexpr void (MicroServicesContainer::*declaredAllBundles)(std::stringstream&) =
    &MicroServicesContainer::printAllBundles;
// Taking the address of an overloaded method picks the overload whose type matches the pointer
// exactly. If the parameter became std::ostream&, no overload would match and compilation would
// stop.
[[maybe_unused]] constexpr void (MicroServicesContainer::*declaredAllServices)(std::stringstream&) =
    &MicroServicesContainer::printAllServices;
[[maybe_unused]] constexpr void (MicroServicesContainer::*declaredBundleServices)(
    std::stringstream&, cppmicroservices::Bundle) = &MicroServicesContainer::printBundleServices;
[[maybe_unused]] constexpr void (MicroServicesContainer::*declaredService)(std::stringstream&, Reference&) =
    &MicroServicesContainer::printService;
// The const after the parameter list is part of the type, so this also requires that the console
// form stays callable on a const container.
[[maybe_unused]] constexpr void (MicroServicesContainer::*declaredConsoleService)(Reference&) const =
    &MicroServicesContainer::printService;

// A stream with two std::ostream bases binds to std::ostream& only ambiguously, so a call with it
// compiles only when overload resolution takes the std::stringstream& form, as it must for every
// std::stringstream.
// Their one (virtual) std::basic_ios is pointed at the std::stringstream's buffer.
struct TwoStreams : std::stringstream, std::ostringstream {
  // The std::ostringstream base is constructed last and leaves the shared std::basic_ios pointing
  // at its own buffer. Without this call the reports would go there and text() would return an
  // empty string.
  TwoStreams() { std::stringstream::basic_ios::rdbuf(std::stringstream::rdbuf()); }
  std::string text() const { return std::stringstream::str(); }
};

using StreamOverloads = ReportTest;

TEST_F(StreamOverloads, AnyOutputStreamGetsTheTextOfTheStringstreamForms) {
  dir.add("rp_greeter");
  dir.add("rp_consumer");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  container.loadAllServices();
  const auto greeter = bundleNamed("rp_greeter");
  // The reference is not const because the std::stringstream form takes Reference&. The const
  // alias below selects the form that takes a const reference.
  Reference reference = onlyServiceOf(greeter);
  const Reference& constReference = reference;

  TwoStreams declared;
  container.printAllBundles(declared);
  container.printAllServices(declared);
  container.printBundleServices(declared, greeter);
  container.printService(declared, reference);
  const std::string expected = declared.text();
  // These two checks keep the comparisons below from passing on empty or nearly empty text.
  ASSERT_NE(expected.find("Bundles:\n"), std::string::npos);
  ASSERT_NE(expected.find("Service id: "), std::string::npos);

  std::ostringstream any;
  container.printAllBundles(any);
  container.printAllServices(any);
  container.printBundleServices(any, greeter);
  container.printService(any, constReference);
  EXPECT_EQ(any.str(), expected);

  ConsoleCapture console;
  // Here std::cout is passed as an ordinary output stream, so the expected text is that of the
  // stream form, not the differently laid out console report.
  container.printAllBundles(std::cout);
  container.printAllServices(std::cout);
  container.printBundleServices(std::cout, greeter);
  container.printService(std::cout, reference);
  EXPECT_EQ(console.text(), expected);
}

TEST_F(StreamOverloads, PrintServiceOfAConstReferenceWritesWhatTheOtherFormWrites) {
  dir.add("rp_greeter");
  MicroServicesContainer container(context, dir.hostPath());
  container.startAllBundles();
  Reference reference = onlyServiceOf(bundleNamed("rp_greeter"));
  const Reference& constReference = reference;

  // The first capture ends with its block, before the second begins, so each sees the output of
  // one call.
  std::string byMutable;
  {
    const ConsoleCapture console;
    container.printService(reference);
    byMutable = console.text();
  }
  ASSERT_FALSE(byMutable.empty());
  const ConsoleCapture console;
  container.printService(constReference);
  EXPECT_EQ(console.text(), byMutable);
}

TEST_F(StreamOverloads, TheAddedFormsRefuseAReferenceToNothingBeforeWriting) {
  MicroServicesContainer container(context, dir.hostPath());
  // Being const, it can bind only to the forms that take a const reference, which are the ones
  // under test.
  const Reference none;
  std::ostringstream out;
  EXPECT_THROW(container.printService(out, none), std::invalid_argument);
  EXPECT_TRUE(out.str().empty());
  const ConsoleCapture console;
  EXPECT_THROW(container.printService(none), std::invalid_argument);
  EXPECT_TRUE(console.text().empty());
}

} // namespace
} // namespace relay::test
