// CKestrow as a COM object: the collection of values of any kind behind its default interface
// _CKestrow, the host's collection interface, the earlier host version's interface and the
// settings interface.
#pragma once

#include "api/collection_object.h"
#include "api/com_object.h"
#include "api/kestrow_api.h"
#include "core/kestrow.h"

namespace kestrow::api {

// One object with several interface bases over a single store. The bases are templates that take
// this class as Object, so they can call its public members, such as Store(), without a virtual
// call. SettingsOf supplies the whole settings interface that way.
class KestrowObject final : public ComObject<KestrowObject, CollectionMembersOf<KestrowObject, _CKestrow>,
                                             HostCollectionMembersOf<KestrowObject>,
                                             Implements<KestrowObject, IKestrow_VB5>, SettingsOf<KestrowObject>> {
 public:
  // The .cpp passes kSourceKestrow to its checks by name, so a change to this constant alone would
  // leave two source names in use.
  static constexpr const OLECHAR* kSource = kSourceKestrow;

  // _CKestrow
  HRESULT STDMETHODCALLTYPE Reserved07() override;
  HRESULT STDMETHODCALLTYPE Reserved08() override;
  HRESULT STDMETHODCALLTYPE Reserved09() override;
  HRESULT STDMETHODCALLTYPE Reserved10() override;
  HRESULT STDMETHODCALLTYPE Reserved11() override;
  HRESULT STDMETHODCALLTYPE Reserved12() override;
  HRESULT STDMETHODCALLTYPE Reserved13() override;
  HRESULT STDMETHODCALLTYPE Reserved14() override;
  HRESULT STDMETHODCALLTYPE Reserved15() override;
  HRESULT STDMETHODCALLTYPE Reserved16() override;
  HRESULT STDMETHODCALLTYPE Reserved17() override;
  HRESULT STDMETHODCALLTYPE Reserved18() override;
  HRESULT STDMETHODCALLTYPE Clone(_CKestrow** result) override;
  HRESULT STDMETHODCALLTYPE Find(BSTR* findLike, VbCompareMethod compare, _CKestrow** result) override;
  HRESULT STDMETHODCALLTYPE FindItems(SAFEARRAY** findParams, _CKestrow** result) override;
  // Told apart from the IVBCollection overload by its five parameters against four; the extra one
  // is the tag.
  HRESULT STDMETHODCALLTYPE Add(VARIANT* value, VARIANT* key, BSTR* tag, VARIANT* before, VARIANT* after) override;
  HRESULT STDMETHODCALLTYPE get_Item(VARIANT* index, VARIANT* result) override;
  HRESULT STDMETHODCALLTYPE putref_Item(VARIANT* index, VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE put_Item(VARIANT* index, VARIANT* value) override;
  // Items and Keys are overloaded on the out parameter alone: SAFEARRAY** here, VARIANT* for
  // IKestrow_VB5. A call with a bare nullptr would be ambiguous.
  HRESULT STDMETHODCALLTYPE Items(SAFEARRAY** result) override;
  HRESULT STDMETHODCALLTYPE Keys(SAFEARRAY** result) override;
  HRESULT STDMETHODCALLTYPE Load(BSTR* fileName, VARIANT_BOOL ignoreDuplicates, IKestrowSite* site) override;
  HRESULT STDMETHODCALLTYPE Save(BSTR* fileName, VARIANT_BOOL overwriteExisting) override;
  HRESULT STDMETHODCALLTYPE Sort(CollectionEnumSort sortType) override;

  // IVBCollection
  HRESULT STDMETHODCALLTYPE Item(VARIANT* index, VARIANT* result) override;
  HRESULT STDMETHODCALLTYPE Add(VARIANT* value, VARIANT* key, VARIANT* before, VARIANT* after) override;

  // IKestrow_VB5
  HRESULT STDMETHODCALLTYPE Items(VARIANT* result) override;
  HRESULT STDMETHODCALLTYPE Keys(VARIANT* result) override;

  // IKestrowSettings: SettingsOf.

  // A new enumeration of this collection (NewEnum of every interface).
  HRESULT NewEnumerator(IEnumVARIANT** result) noexcept;

  // Gives out the live store, not a copy. The reference is good only while the object exists, and
  // errors raised through it do not pass through this class's Boundary.
  CKestrow& Store() noexcept { return store_; }

 private:
  // Private, so code outside cannot place the object on the stack or delete it through this type.
  ~KestrowObject() override = default;

  // Hides the one-argument Boundary of the bases, so members of this class have to name the
  // interface they serve. The bases still call their own.
  template <class Body>
  HRESULT Boundary(REFIID iid, Body&& body) noexcept;

  // Held by value: the collection lives and ends with the object.
  CKestrow store_;
};

}  // namespace kestrow::api
