// A test object that counts its references and is never deleted by them, so that tests can
// check exactly how many references the code under test took and gave back.
#pragma once

#include "tests/support/test_com_object.h"

namespace kestrow::testing {

class CountedObject final : public TestComObject<CountedObject, IDispatch, Lifetime::kCounted> {};

}  // namespace kestrow::testing
