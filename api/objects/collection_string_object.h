// CCollectionString as a COM object: the collection of strings behind its default interface
// _CCollectionString; its general view _CKestrow, where values convert to and from strings at
// the boundary and every member works on the same collection; the host's collection interface,
// the earlier host version's interface and the settings interface; and the sort helper
// interface that its Sort hands the sort engine.
#pragma once

#include "api/com/com_object.h"
#include "api/com/kestrow_api.h"
#include "api/interfaces/compat_interfaces.h"
#include "api/interfaces/general_interface.h"
#include "api/interfaces/persist_interfaces.h"
#include "api/interfaces/settings_interface.h"
#include "api/interfaces/sort_helper.h"
#include "api/interfaces/string_interface.h"
#include "api/interfaces/values.h"
#include "host/com_ptr.h"
#include "string/collection_string.h"

namespace kestrow::api {

class CollectionStringObject final
    : public ComObject<
          CollectionStringObject, StringInterfaceOf<CollectionStringObject>,
          GeneralInterfaceOf<CollectionStringObject, TextAsValues>,
          HostCollectionOf<CollectionStringObject, TextAsValues>, Vb5InterfaceOf<CollectionStringObject, TextValues>,
          SettingsOf<CollectionStringObject>, SortHelperOf<CollectionStringObject, CCollectionString>,
          PropertyBagPersistenceOf<CollectionStringObject>, StreamInitPersistenceOf<CollectionStringObject>,
          StreamPersistenceOf<CollectionStringObject>, PersistOf<CollectionStringObject>> {
 public:
  static const CLSID& ClassId() noexcept { return CLSID_CCollectionString; }
  static constexpr const OLECHAR* kSource = kSourceCollectionString;

  CCollectionString& Store() noexcept { return store_; }
  const CCollectionString& Store() const noexcept { return store_; }

  // The members the interfaces share (see api/interfaces/collection_members.h).
  HRESULT NewEnumerator(IEnumVARIANT** result) noexcept;
  host::ComPtr<CollectionStringObject> Duplicate() const;
  host::ComPtr<CollectionStringObject> FindLike(TextView pattern, int32_t compare);
  void SortItems(int32_t sortType);
  void SaveToFile(TextView fileName, bool overwriteExisting);
  void LoadFromFile(TextView fileName, bool ignoreDuplicates);

  // The items go first when the object ends (see ComObject::Release).
  bool ReleaseContents() noexcept { return store_.ReleaseItems(); }

 private:
  ~CollectionStringObject() override = default;

  CCollectionString store_;
};

}  // namespace kestrow::api
