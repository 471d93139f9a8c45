// CKestrow as a COM object: the collection of values of any kind behind its default interface
// _CKestrow, the host's collection interface, the earlier host version's interface and the
// settings interface; and the sort helper interface that its Sort hands the sort engine.
#pragma once

#include "api/com/com_object.h"
#include "api/com/kestrow_api.h"
#include "api/interfaces/compat_interfaces.h"
#include "api/interfaces/general_interface.h"
#include "api/interfaces/persist_interfaces.h"
#include "api/interfaces/settings_interface.h"
#include "api/interfaces/sort_helper.h"
#include "api/interfaces/values.h"
#include "core/kestrow.h"
#include "host/com_ptr.h"

namespace kestrow::api {

class KestrowObject final
    : public ComObject<KestrowObject, GeneralInterfaceOf<KestrowObject, AnyValues>,
                       HostCollectionOf<KestrowObject, AnyValues>, Vb5InterfaceOf<KestrowObject, AnyValues>,
                       SettingsOf<KestrowObject>, SortHelperOf<KestrowObject, CKestrow>,
                       PropertyBagPersistenceOf<KestrowObject>, StreamInitPersistenceOf<KestrowObject>,
                       StreamPersistenceOf<KestrowObject>, PersistOf<KestrowObject>> {
 public:
  static const CLSID& ClassId() noexcept { return CLSID_CKestrow; }
  static constexpr const OLECHAR* kSource = kSourceKestrow;

  CKestrow& Store() noexcept { return store_; }
  const CKestrow& Store() const noexcept { return store_; }

  // The members the interfaces share (see api/interfaces/collection_members.h).
  HRESULT NewEnumerator(IEnumVARIANT** result) noexcept;
  host::ComPtr<KestrowObject> Duplicate() const;
  host::ComPtr<KestrowObject> FindLike(TextView pattern, int32_t compare);
  host::ComPtr<KestrowObject> FindItemsLike(SAFEARRAY** params);
  void SortItems(int32_t sortType);
  void SaveToFile(TextView fileName, bool overwriteExisting);
  void LoadFromFile(TextView fileName, bool ignoreDuplicates, IKestrowSite* site);

  // The items go first when the object ends (see ComObject::Release).
  bool ReleaseContents() noexcept { return store_.ReleaseItems(); }

 private:
  ~KestrowObject() override = default;

  CKestrow store_;
};

}  // namespace kestrow::api
