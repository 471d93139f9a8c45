// The stores behind the two collection classes, for the tests that look inside them (slots,
// links, pools, the bucket table).
#pragma once

#include "core/kestrow.h"
#include "core/store.h"
#include "string/collection_string.h"

namespace kestrow::testing {

using KestrowStore = core::KeyedStore<KestrowTraits>;
using StringStore = core::KeyedStore<CollectionStringTraits>;

}  // namespace kestrow::testing
