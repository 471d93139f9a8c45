// CCollectionString as a COM object: the collection of strings behind its default interface
// _CCollectionString, the host's collection interface, the earlier host version's interface and
// the settings interface. Its general view, _CKestrow, is not answered yet.
#pragma once

#include "api/collection_object.h"
#include "api/com_object.h"
#include "api/kestrow_api.h"
#include "string/collection_string.h"

namespace kestrow::api {

// Joins one reference-counted object from several interface bases, each given this class as a
// template parameter, and keeps the strings in a single store_ that they all work on. Only members
// that are specific to strings or differ in signature are declared here; the rest come from the
// bases.
class CollectionStringObject final
    : public ComObject<CollectionStringObject, CollectionMembersOf<CollectionStringObject, _CCollectionString>,
                       HostCollectionMembersOf<CollectionStringObject>,
                       Implements<CollectionStringObject, IKestrow_VB5>, SettingsOf<CollectionStringObject>> {
 public:
  // The same error source that Boundary and the argument checks use. It is public so that the base
  // templates can read it through their class parameter.
  static constexpr const OLECHAR* kSource = kSourceCollectionString;

  // _CCollectionString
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
  HRESULT STDMETHODCALLTYPE Reserved19() override;
  HRESULT STDMETHODCALLTYPE Reserved20() override;
  HRESULT STDMETHODCALLTYPE Reserved21() override;
  HRESULT STDMETHODCALLTYPE Save(BSTR* fileName, VARIANT_BOOL overwriteExisting) override;
  HRESULT STDMETHODCALLTYPE Load(BSTR* fileName, VARIANT_BOOL ignoreDuplicates) override;
  HRESULT STDMETHODCALLTYPE Sort(CollectionEnumSort sortType) override;
  HRESULT STDMETHODCALLTYPE Clone(_CCollectionString** result) override;
  // Overloads the IVBCollection form of Add below. The two are told apart by BSTR* or VARIANT* as
  // the first parameter and by the extra tag.
  HRESULT STDMETHODCALLTYPE Add(BSTR* value, VARIANT* key, BSTR* tag, VARIANT* before, VARIANT* after) override;
  HRESULT STDMETHODCALLTYPE get_Item(VARIANT* index, BSTR* result) override;
  HRESULT STDMETHODCALLTYPE put_Item(VARIANT* index, BSTR* value) override;
  HRESULT STDMETHODCALLTYPE Items(SAFEARRAY** result) override;
  HRESULT STDMETHODCALLTYPE Find(BSTR* findLike, VbCompareMethod compare, _CCollectionString** result) override;
  HRESULT STDMETHODCALLTYPE Keys(SAFEARRAY** result) override;

  // IVBCollection
  HRESULT STDMETHODCALLTYPE Item(VARIANT* index, VARIANT* result) override;
  HRESULT STDMETHODCALLTYPE Add(VARIANT* value, VARIANT* key, VARIANT* before, VARIANT* after) override;

  // IKestrow_VB5
  HRESULT STDMETHODCALLTYPE Items(VARIANT* result) override;
  // Shares its name with the SAFEARRAY** form, so a call with a bare nullptr would be ambiguous.
  HRESULT STDMETHODCALLTYPE Keys(VARIANT* result) override;

  // IKestrowSettings: SettingsOf.

  // A new enumeration of this collection (NewEnum of every interface).
  HRESULT NewEnumerator(IEnumVARIANT** result) noexcept;

  // Gives access to the live collection, not a copy. Errors it raises are not caught here, so the
  // caller must already be inside a boundary.
  CCollectionString& Store() noexcept { return store_; }

 private:
  // Private, so the object can't live on the stack or be deleted from outside; it ends through the
  // virtual destructor of its base.
  ~CollectionStringObject() override = default;

  // Defined in the .cpp file, so only members implemented there can use it.
  template <class Body>
  HRESULT Boundary(REFIID iid, Body&& body) noexcept;

  // Held by value and destroyed with the object, so whoever keeps a reference to it must also keep
  // the object alive.
  CCollectionString store_;
};

}  // namespace kestrow::api
