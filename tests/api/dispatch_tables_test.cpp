// The Linux build dispatches by tables generated from the IDL; here they are held against the
// type library, member by member, so that the two cannot drift apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/com/module.h"
#include "api/dispatch/dispatch.h"
#include "api/dispatch/dispatch_tables.h"
#include "host/bstr.h"
#include "host/com_ptr.h"

namespace kestrow::api {
namespace {

using host::ComPtr;

// Only views the string and does not take it over: the tests below free the names they get from
// the type library themselves.
std::string Utf8(BSTR s) { return ToUtf8(host::Bstr::View(s)); }

// A type in the form the dispatch tables use, so that it can be compared field by field. iid has a
// meaning only when isInterface is set.
struct TypeSeen {
  VARTYPE type = VT_EMPTY;
  IID iid{};  // of an interface
  bool isInterface = false;
};

// What the table records for a type of the type library.
TypeSeen Map(ITypeInfo* info, const TYPEDESC& t, bool retval) {
  TypeSeen seen;
  // A parameter passed by reference, or a result (which always arrives through a pointer).
  const TYPEDESC* inner = t.vt == VT_PTR ? t.lptdesc : &t;
  // A user-defined type shows up directly or behind one more pointer, as with an interface pointer
  // that is itself returned through a pointer. Both shapes lead to the same referenced type.
  if (inner->vt == VT_USERDEFINED || (inner->vt == VT_PTR && inner->lptdesc->vt == VT_USERDEFINED)) {
    const TYPEDESC* user = inner->vt == VT_PTR ? inner->lptdesc : inner;
    ComPtr<ITypeInfo> ref;
    info->GetRefTypeInfo(user->hreftype, ref.Out());
    TYPEATTR* attr = nullptr;
    ref->GetTypeAttr(&attr);
    // Enumerations are passed as 32-bit integers, so the table lists VT_I4. This branch returns
    // early, so neither enumerations nor user-defined interfaces get the VT_BYREF mark added at
    // the end.
    if (attr->typekind == TKIND_ENUM) {
      seen.type = VT_I4;
    } else {
      seen.type = VT_UNKNOWN;
      seen.iid = attr->guid;
      seen.isInterface = true;
    }
    ref->ReleaseTypeAttr(attr);
    return seen;
  }
  if (inner->vt == VT_SAFEARRAY) {
    // The array flag is combined with the element type: an array of variants gives 0x2000 | 12 =
    // 0x200C.
    seen.type = static_cast<VARTYPE>(VT_ARRAY | inner->lptdesc->vt);
  } else if (inner->vt == VT_UNKNOWN || inner->vt == VT_DISPATCH) {
    seen.type = VT_UNKNOWN;
    seen.iid = inner->vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch;
    seen.isInterface = true;
  } else {
    seen.type = inner->vt;
  }
  // A string passed by reference gives 0x4000 | 8 = 0x4008. The same pointer as a result gives
  // plain 8, because a result always comes through a pointer and the table leaves that out.
  if (!retval && t.vt == VT_PTR) seen.type = static_cast<VARTYPE>(seen.type | VT_BYREF);
  return seen;
}

// Walks the functions of each interface in the type library and finds the table row for each. The
// count at the end covers the other direction, rows that no function accounts for.
TEST(DispatchTablesTest, MatchTheTypeLibrary) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  for (const DispatchInterface& table : DispatchTables()) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(InterfaceTypeInfo(*table.iid, info.Out()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    // Copied out because the attributes are released at once, before the loop that needs the
    // number.
    const UINT funcs = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    size_t described = 0;
    for (UINT i = 0; i < funcs; ++i) {
      FUNCDESC* f = nullptr;
      ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
      BSTR names[16] = {};
      UINT count = 0;
      info->GetNames(f->memid, names, 16, &count);
      const std::string name = Utf8(names[0]);
      // oVft is an offset in bytes. With pointers of 8 bytes an offset of 56 is slot 7, the first
      // one after the seven functions of IDispatch.
      const int slot = static_cast<int>(f->oVft / sizeof(void*));
      const DispatchMember* member = nullptr;
      // Matched by slot, because the get and put functions of a property share a name and an
      // identifier.
      for (const DispatchMember& m : table.members)
        if (m.slot == slot) member = &m;
      if (member == nullptr) {
        // Only the reserved entries have no dispatch.
        EXPECT_TRUE((f->wFuncFlags & FUNCFLAG_FRESTRICTED) != 0) << name << " at slot " << slot;
      } else {
        ++described;
        SCOPED_TRACE(name + " at slot " + std::to_string(slot));
        EXPECT_EQ(ToUtf8(member->name), name);
        EXPECT_EQ(member->id, f->memid);
        EXPECT_EQ(member->kind, static_cast<WORD>(f->invkind));
        EXPECT_EQ(member->hidden, (f->wFuncFlags & FUNCFLAG_FHIDDEN) != 0);
        // Index into the table's parameters. It runs separately from k because the result is a
        // parameter in the type library but has a field of its own in the table.
        size_t p = 0;
        VARTYPE result = VT_EMPTY;
        for (int k = 0; k < f->cParams; ++k) {
          const ELEMDESC& e = f->lprgelemdescParam[k];
          const USHORT flags = e.paramdesc.wParamFlags;
          if (flags & PARAMFLAG_FRETVAL) {
            const TypeSeen seen = Map(info.Get(), e.tdesc, true);
            result = seen.type;
            if (seen.isInterface) {
              // ASSERT, because the next line dereferences the pointer.
              ASSERT_NE(member->resultIid, nullptr);
              EXPECT_TRUE(IsEqualIID(*member->resultIid, seen.iid));
            }
            continue;
          }
          ASSERT_LT(p, member->params.size());
          const DispatchParam& param = member->params[p++];
          const TypeSeen seen = Map(info.Get(), e.tdesc, false);
          EXPECT_EQ(param.type, seen.type) << "parameter " << k;
          if (seen.isInterface) {
            ASSERT_NE(param.iid, nullptr);
            EXPECT_TRUE(IsEqualIID(*param.iid, seen.iid));
          }
          const bool put = f->invkind == INVOKE_PROPERTYPUT || f->invkind == INVOKE_PROPERTYPUTREF;
          // The last parameter of a property put is the new value. It has no name in the table, so
          // null is expected.
          if (put && k == f->cParams - 1) {
            EXPECT_EQ(param.name, nullptr);
          } else if (static_cast<UINT>(k + 1) < count) {
            // names[0] is the member itself, so parameter k has its name at k + 1.
            EXPECT_EQ(ToUtf8(param.name), Utf8(names[k + 1]));
          }
          EXPECT_EQ(param.optional, (flags & PARAMFLAG_FOPT) != 0) << "parameter " << k;
          EXPECT_EQ(param.inOut, (flags & PARAMFLAG_FOUT) != 0) << "parameter " << k;
          EXPECT_EQ(param.hasDefault, (flags & PARAMFLAG_FHASDEFAULT) != 0) << "parameter " << k;
          // The default value may be read only when the flag says it is there. If table and
          // library disagree about that, the check above has already reported it.
          if (param.hasDefault && (flags & PARAMFLAG_FHASDEFAULT)) {
            VARIANT n;
            VariantInit(&n);
            // The table stores defaults as integers, so the library's variant is converted first;
            // a Boolean True would become -1.
            VariantChangeType(&n, &e.paramdesc.pparamdescex->varDefaultValue, 0, VT_I4);
            EXPECT_EQ(param.defaultValue, n.lVal) << "parameter " << k;
          }
        }
        EXPECT_EQ(p, member->params.size());
        // A function without a result parameter leaves result at VT_EMPTY, and the table must say
        // the same.
        EXPECT_EQ(member->result, result);
      }
      for (UINT k = 0; k < count; ++k) SysFreeString(names[k]);
      info->ReleaseFuncDesc(f);
    }
    // A row whose slot matches no function, or two rows with the same slot, would make the table
    // larger than the number of functions matched.
    EXPECT_EQ(described, table.members.size());
  }
  ReleaseTypeLib();
  CoUninitialize();
}

// The dispatcher answers GetIDsOfNames from a table of its own; it must answer exactly what the
// type library answers, for every name a client may pass: the members in any case, the base
// interfaces' members, parameter names after a member's, names it does not know.
TEST(DispatchTablesTest, NamesAnswerAsTheTypeLibraryDoes) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  // Gives the name as it is, in lower case and in upper case, in that order. Only the letters A to
  // Z are changed, by the fixed distance of 32: 'A' is 65 and 'a' is 97.
  auto variants = [](const std::u16string& name) {
    std::u16string lower, upper;
    for (char16_t c : name) {
      lower.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
      upper.push_back(c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c);
    }
    return std::vector<std::u16string>{name, lower, upper};
  };
  for (const DispatchInterface& table : DispatchTables()) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(InterfaceTypeInfo(*table.iid, info.Out()), S_OK);
    // Each entry is the list of names for one call: a member first, then any parameter names.
    std::vector<std::vector<std::u16string>> calls;
    // Names that an inexact comparison could accept or reject wrongly: accented and dotless
    // letters, an invisible hyphen, a trailing space, an empty name and a very long one. No
    // answers are written down, since the type library supplies them.
    for (const char16_t* other :
         {u"QueryInterface", u"AddRef", u"Release", u"GetTypeInfoCount", u"GetTypeInfo", u"GetIDsOfNames", u"Invoke",
          u"Reserved07", u"", u"Nothing", u"Item2", u"_", u"C\u00f6unt", u"Count ", u"Co\u00adunt", u"\u0130tem",
          u"ITEM\u0131", u"AVeryLongNameThatNoInterfaceHasAndThatIsLongerThanSixtyFourCharactersInAll"})
      calls.push_back({other});
    for (const DispatchMember& m : table.members) {
      const std::u16string name(reinterpret_cast<const char16_t*>(m.name));
      for (const std::u16string& v : variants(name)) calls.push_back({v});
      std::vector<std::u16string> withParams{name};
      // Index 1 is the lower-case form. The value of a property put has no name and is skipped.
      for (const DispatchParam& p : m.params)
        if (p.name != nullptr) withParams.push_back(variants(reinterpret_cast<const char16_t*>(p.name))[1]);
      // Ends the list with an unknown name, so the status and the identifiers of a partly resolved
      // call are compared as well.
      withParams.push_back(u"NoSuchParameter");
      calls.push_back(withParams);
    }
    for (const auto& call : calls) {
      std::vector<LPOLESTR> names;
      for (const auto& n : call) names.push_back(reinterpret_cast<LPOLESTR>(const_cast<char16_t*>(n.c_str())));
      // Both lists start with the same number, so an entry that one side writes and the other
      // leaves alone shows up as a difference.
      std::vector<DISPID> expected(names.size(), 12345), got(names.size(), 12345);
      const HRESULT expectedStatus =
          info->GetIDsOfNames(names.data(), static_cast<UINT>(names.size()), expected.data());
      const HRESULT status = DispatchIDsOfNames(*table.iid, names.data(), static_cast<UINT>(names.size()), got.data());
      const std::string what = ToUtf8(TextView(reinterpret_cast<const OLECHAR*>(call[0].data()), call[0].size()));
      EXPECT_EQ(status, expectedStatus) << what << ", " << call.size() << " names";
      EXPECT_EQ(got, expected) << what << ", " << call.size() << " names";
    }
  }
  ReleaseTypeLib();
  CoUninitialize();
}

// Every interface that a class of the type library implements has a table, so that the Linux
// build dispatches all of them.
TEST(DispatchTablesTest, CoverEveryInterfaceOfTheClasses) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  ComPtr<ITypeLib> lib;
  ASSERT_EQ(LoadKestrowTypeLib(lib.Out()), S_OK);
  for (const CLSID* clsid : {&CLSID_CKestrow, &CLSID_CCollectionString, &CLSID_GCasts}) {
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(*clsid, coclass.Out()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
    // The number of interfaces the class lists, copied before the attributes are released.
    const UINT implemented = attr->cImplTypes;
    coclass->ReleaseTypeAttr(attr);
    // With no interfaces the loop below would check nothing and the test would pass.
    EXPECT_GT(implemented, 0u);
    for (UINT i = 0; i < implemented; ++i) {
      HREFTYPE ref = 0;
      // The class gives only a reference handle, which has a meaning for this type information
      // alone, so the same object has to resolve it.
      ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &ref), S_OK);
      ComPtr<ITypeInfo> itf;
      ASSERT_EQ(coclass->GetRefTypeInfo(ref, itf.Out()), S_OK);
      BSTR name = nullptr;
      itf->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
      TYPEATTR* itfAttr = nullptr;
      ASSERT_EQ(itf->GetTypeAttr(&itfAttr), S_OK);
      EXPECT_NE(DispatchTableOf(itfAttr->guid), nullptr) << Utf8(name);
      itf->ReleaseTypeAttr(itfAttr);
      SysFreeString(name);
    }
  }
  // lib lives until the end of the function, so it is released by hand before COM shuts down. The
  // pointers inside the loops are already gone.
  lib.Reset();
  ReleaseTypeLib();
  CoUninitialize();
}

}  // namespace
}  // namespace kestrow::api
