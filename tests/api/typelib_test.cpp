// The type library embedded in Kestrow.dll, read back as a client's tools read it, against the
// published contract: identifiers, table layouts, dispatch identifiers, parameters, defaults and
// help strings. Compiled clients and saved projects depend on every line below.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "api/com/kestrow_api.h"
#include "host/bstr.h"
#include "host/com_ptr.h"
#include "host/variant.h"

namespace kestrow::api {
namespace {

using host::Bstr;
using host::ComPtr;
using host::Variant;

// Brings COM strings into the narrow UTF-8 text in which the expectations below are written, so
// that names and help strings compare as plain std::string.
std::string Utf8(BSTR s) { return ToUtf8(Bstr::View(s)); }

// The registry form with braces and upper-case digits, as in
// "{FBD94E76-9EAE-11D4-944B-0008C70519A0}". It takes 38 characters and a terminator, so a buffer
// of 40 holds it.
std::string GuidText(REFGUID g) {
  OLECHAR text[40];
  StringFromGUID2(g, text, 40);
  return ToUtf8(reinterpret_cast<const OLECHAR*>(text));
}

// Lower-case digits without a prefix or padding. Signed identifiers are cast to uint32_t before
// they come here, so the dispatch identifier -4 reads "fffffffc". Eight digits are the most a
// 32-bit number needs, well within the buffer.
std::string Hex(uint32_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", n);
  return text;
}

// Every record of a type library as text, one line each, prefixed with the type and member it
// belongs to: the library, then per type information its attributes, documentation, custom
// data, implemented types, functions with their parameters and defaults, and variables with
// their values. A dual interface's function-table half follows its dispatch half.
class LibraryDump {
 public:
  // Runs the whole walk on a local dump and hands its lines over. The ASSERT_ macros inside the
  // walk end just the helper they stand in, so after a failure the lines gathered so far still
  // come back and the test is marked as failed.
  static std::vector<std::string> Of(ITypeLib* lib) {
    LibraryDump d;
    d.Library(lib);
    // The lines are a member of a local object, which a plain return would copy; the move takes
    // them out instead.
    return std::move(d.lines_);
  }

 private:
  // The prefix says where a record sits, as in "3:CollectionEnumSort.var0" for the first variable
  // of the type at index 3. The help string test finds its lines by the text after the first
  // colon, so a change to this form must be made there too.
  void Add(const std::string& prefix, const std::string& text) { lines_.push_back(prefix + " " + text); }

  // The quotes keep an empty string visible as "" and mark where a text with spaces ends. The help
  // string test searches for exactly this empty form.
  static std::string Quoted(BSTR s) { return "\"" + Utf8(s) + "\""; }

  // The type number goes in front because the text alone would hide a change of type: a long 1
  // gives vt3="1" and a short 1 gives vt2="1". The conversion writes to a separate variant, so the
  // library's own value stays as it was. A value with no string form shows as "?".
  static std::string Value(const VARIANT& v) {
    Variant text;
    const HRESULT hr = VariantChangeType(text.Get(), host::Mutable(&v), 0, VT_BSTR);
    return "vt" + std::to_string(v.vt) + "=" + (SUCCEEDED(hr) ? Quoted(text.Get()->bstrVal) : "?");
  }

  // Takes over what a GetAll...CustData call has returned: the entries are written out in the
  // order given and then released. Callers use one CUSTDATA for several queries in a row, so the
  // release has to happen here, before the next query overwrites the pointer.
  static std::string CustomData(CUSTDATA& data) {
    std::string text;
    for (DWORD i = 0; i < data.cCustData; ++i)
      text += " " + GuidText(data.prgCustData[i].guid) + ":" + Value(data.prgCustData[i].varValue);
    ClearCustData(&data);
    return text;
  }

  // Asks both documentation calls about one member, or about the type itself for MEMBERID_NIL, and
  // joins the answers in one line. The line therefore holds the word "help" with a quoted string
  // twice, once per call, which is why the help string test expects two edits for each member.
  static std::string Documentation(ITypeInfo* info, MEMBERID id) {
    Bstr name, doc, file;
    DWORD context = 0;
    // The status becomes part of the text instead of ending the dump, so two libraries that fail
    // in the same way still compare equal and a difference in status shows up.
    const HRESULT hr = info->GetDocumentation(id, name.Out(), doc.Out(), &context, file.Out());
    std::string text = "doc " + Hex(static_cast<uint32_t>(hr)) + " " + Quoted(name.Get()) + " help " +
                       Quoted(doc.Get()) + " context " + std::to_string(context) + " file " + Quoted(file.Get());
    ComPtr<ITypeInfo2> info2 = ComPtr<ITypeInfo>(info).As<ITypeInfo2>();
    Bstr help, dll;
    DWORD stringContext = 0;
    if (info2) info2->GetDocumentation2(id, 0, help.Out(), &stringContext, dll.Out());
    return text + " | doc2 help " + Quoted(help.Get()) + " context " + std::to_string(stringContext) + " dll " +
           Quoted(dll.Get());
  }

  // The member's own name comes first and its parameter names follow. GetNames passes ownership of
  // each string to the caller, so each is freed once copied; count says how many were filled in,
  // up to the 32 there is room for.
  static std::string Names(ITypeInfo* info, MEMBERID id) {
    BSTR names[32] = {};
    UINT count = 0;
    info->GetNames(id, names, 32, &count);
    std::string text = "names";
    for (UINT i = 0; i < count; ++i) {
      text += " " + Utf8(names[i]);
      SysFreeString(names[i]);
    }
    return text;
  }

  // A type with the library it comes from: stdole2's and ours alike.
  static std::string Ref(ITypeInfo* info, HREFTYPE ref) {
    // An HREFTYPE has a meaning just within the type information that gave it, so the number
    // itself is no use for comparing two libraries. It is resolved to library name, type name and
    // position in that library, in the form "Library.Type#index".
    ComPtr<ITypeInfo> target;
    if (FAILED(info->GetRefTypeInfo(ref, target.Out()))) return "?";
    ComPtr<ITypeLib> lib;
    UINT index = 0;
    Bstr libName, name;
    if (SUCCEEDED(target->GetContainingTypeLib(lib.Out(), &index)))
      lib->GetDocumentation(-1, libName.Out(), nullptr, nullptr, nullptr);
    target->GetDocumentation(MEMBERID_NIL, name.Out(), nullptr, nullptr, nullptr);
    return Utf8(libName.Get()) + "." + Utf8(name.Get()) + "#" + std::to_string(index);
  }

  // Spells a type by following its description inwards. A VARIANT* is VT_PTR around VT_VARIANT and
  // gives "ptr(vt12)"; an array of strings gives "safearray(vt8)". Which member of the TYPEDESC
  // union may be read depends on vt: lptdesc, lpadesc and hreftype are each touched under their
  // own cases.
  static std::string Type(ITypeInfo* info, const TYPEDESC& t) {
    switch (t.vt) {
      case VT_PTR:
        return "ptr(" + Type(info, *t.lptdesc) + ")";
      case VT_SAFEARRAY:
        return "safearray(" + Type(info, *t.lptdesc) + ")";
      // A fixed array has its element type and then one "lower bound:element count" pair per
      // dimension, so ten elements counted from 0 add " 0:10".
      case VT_CARRAY: {
        std::string text = "carray(" + Type(info, t.lpadesc->tdescElem);
        for (USHORT i = 0; i < t.lpadesc->cDims; ++i)
          text += " " + std::to_string(t.lpadesc->rgbounds[i].lLbound) + ":" +
                  std::to_string(t.lpadesc->rgbounds[i].cElements);
        return text + ")";
      }
      case VT_USERDEFINED:
        return "user(" + Ref(info, t.hreftype) + ")";
      default:
        return "vt" + std::to_string(t.vt);
    }
  }

  // Serves parameters, function results and variables alike. The flags are in hexadecimal: an
  // optional input long with default 1 has 1 + 10 + 20 and reads vt3 flags 31 default vt3="1".
  static std::string Element(ITypeInfo* info, const ELEMDESC& e) {
    std::string text = Type(info, e.tdesc) + " flags " + Hex(e.paramdesc.wParamFlags);
    // The pointer to the default is meaningful just when the flag is set, so the flag is tested
    // before the pointer is looked at.
    if ((e.paramdesc.wParamFlags & PARAMFLAG_FHASDEFAULT) && e.paramdesc.pparamdescex != nullptr)
      text += " default " + Value(e.paramdesc.pparamdescex->varDefaultValue);
    return text;
  }

  // Writes the library's own three records and then walks the type information in index order. It
  // returns void because ASSERT_ can leave no other kind of function.
  void Library(ITypeLib* lib) {
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    Add("library", "attr " + GuidText(attr->guid) + " lcid " + Hex(attr->lcid) + " syskind " +
                       std::to_string(attr->syskind) + " version " + std::to_string(attr->wMajorVerNum) + "." +
                       std::to_string(attr->wMinorVerNum) + " flags " + Hex(attr->wLibFlags));
    // The attributes belong to the library and are gone after this call, so their text is put
    // together first.
    lib->ReleaseTLibAttr(attr);
    Bstr name, doc, file;
    DWORD context = 0;
    lib->GetDocumentation(-1, name.Out(), doc.Out(), &context, file.Out());
    Add("library", "doc " + Quoted(name.Get()) + " help " + Quoted(doc.Get()) + " context " + std::to_string(context) +
                       " file " + Quoted(file.Get()));
    // Custom data can be reached through ITypeLib2 alone; without that interface the dump stops
    // here and the test fails.
    ComPtr<ITypeLib2> lib2 = ComPtr<ITypeLib>(lib).As<ITypeLib2>();
    ASSERT_TRUE(lib2);
    CUSTDATA data{};
    lib2->GetAllCustData(&data);
    Add("library", "custdata" + CustomData(data));
    const UINT count = lib->GetTypeInfoCount();
    // The index goes into each prefix, so a type that has moved to another place in the library
    // shows up as a difference even if its content is the same.
    for (UINT i = 0; i < count; ++i) {
      ComPtr<ITypeInfo> info;
      ASSERT_EQ(lib->GetTypeInfo(i, info.Out()), S_OK);
      Info(info.Get(), std::to_string(i));
    }
  }

  // Dumps one type and, for a dual interface, calls itself once more for the other half. The index
  // is text so that the second pass can extend it: type 5 gives "5:Name" and its function table
  // "5/table:Name".
  void Info(ITypeInfo* info, const std::string& index) {
    Bstr name;
    info->GetDocumentation(MEMBERID_NIL, name.Out(), nullptr, nullptr, nullptr);
    const std::string prefix = index + ":" + Utf8(name.Get());
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    std::string text = "attr " + GuidText(attr->guid) + " lcid " + Hex(attr->lcid) + " kind " +
                       std::to_string(attr->typekind) + " flags " + Hex(attr->wTypeFlags) + " version " +
                       std::to_string(attr->wMajorVerNum) + "." + std::to_string(attr->wMinorVerNum) + " size " +
                       std::to_string(attr->cbSizeInstance) + " align " + std::to_string(attr->cbAlignment) + " vft " +
                       std::to_string(attr->cbSizeVft) + " funcs " + std::to_string(attr->cFuncs) + " vars " +
                       std::to_string(attr->cVars) + " impls " + std::to_string(attr->cImplTypes) + " ctor " +
                       Hex(static_cast<uint32_t>(attr->memidConstructor)) + " dtor " +
                       Hex(static_cast<uint32_t>(attr->memidDestructor)) + " idl " + Hex(attr->idldescType.wIDLFlags);
    // tdescAlias holds something just for an alias, so other kinds of type leave it out of the
    // line.
    if (attr->typekind == TKIND_ALIAS) text += " alias " + Type(info, attr->tdescAlias);
    // A copy of the plain numbers, which lets the attributes be released at once rather than on
    // each way out below. After the release the counts, kind and flags in the copy are still good,
    // but pointers inside it, such as those of tdescAlias, must not be followed.
    const TYPEATTR a = *attr;
    info->ReleaseTypeAttr(attr);
    Add(prefix, text);
    Add(prefix, Documentation(info, MEMBERID_NIL));
    ComPtr<ITypeInfo2> info2 = ComPtr<ITypeInfo>(info).As<ITypeInfo2>();
    ASSERT_TRUE(info2);
    CUSTDATA data{};
    info2->GetAllCustData(&data);
    Add(prefix, "custdata" + CustomData(data));
    // For an interface these are its bases, for a class the interfaces it offers. Their order is
    // part of the record, and the flags tell which one is the default.
    for (UINT i = 0; i < a.cImplTypes; ++i) {
      HREFTYPE ref = 0;
      INT flags = 0;
      info->GetRefTypeOfImplType(i, &ref);
      info->GetImplTypeFlags(i, &flags);
      info2->GetAllImplTypeCustData(i, &data);
      Add(prefix + ".impl" + std::to_string(i),
          Ref(info, ref) + " flags " + Hex(static_cast<uint32_t>(flags)) + " custdata" + CustomData(data));
    }
    for (UINT i = 0; i < a.cFuncs; ++i) Func(info, info2.Get(), i, prefix);
    for (UINT i = 0; i < a.cVars; ++i) Var(info, info2.Get(), i, prefix);
    // For a dual interface the implemented type at index -1 is its other half, the one that
    // describes the function table. That half has kind TKIND_INTERFACE, so the test below is false
    // for it and the recursion ends after one step.
    HREFTYPE table = 0;
    if (a.typekind == TKIND_DISPATCH && (a.wTypeFlags & TYPEFLAG_FDUAL) &&
        SUCCEEDED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &table))) {
      ComPtr<ITypeInfo> half;
      ASSERT_EQ(info->GetRefTypeInfo(table, half.Out()), S_OK);
      Info(half.Get(), index + "/table");
    }
  }

  // Writes a function as one line for its layout and result, one per parameter, then its names,
  // documentation and custom data. The names and documentation are looked up by memid, which the
  // get and let of a property share, while custom data is looked up by the function's index.
  void Func(ITypeInfo* info, ITypeInfo2* info2, UINT index, const std::string& owner) {
    FUNCDESC* f = nullptr;
    ASSERT_EQ(info->GetFuncDesc(index, &f), S_OK);
    const std::string prefix = owner + ".func" + std::to_string(index);
    std::string text = "memid " + Hex(static_cast<uint32_t>(f->memid)) + " kind " + std::to_string(f->funckind) +
                       " invoke " + std::to_string(f->invkind) + " callconv " + std::to_string(f->callconv) +
                       " params " + std::to_string(f->cParams) + " optional " + std::to_string(f->cParamsOpt) +
                       " vft " + std::to_string(f->oVft) + " flags " + Hex(f->wFuncFlags) + " scodes";
    // A function may list the status codes it returns; the list is often empty, and then the word
    // "scodes" stands alone.
    for (SHORT i = 0; i < f->cScodes; ++i) text += " " + Hex(static_cast<uint32_t>(f->lprgscode[i]));
    Add(prefix, text + " result " + Element(info, f->elemdescFunc));
    CUSTDATA data{};
    for (SHORT p = 0; p < f->cParams; ++p) {
      info2->GetAllParamCustData(index, static_cast<UINT>(p), &data);
      Add(prefix + ".param" + std::to_string(p),
          Element(info, f->lprgelemdescParam[p]) + " custdata" + CustomData(data));
    }
    Add(prefix, Names(info, f->memid));
    Add(prefix, Documentation(info, f->memid));
    info2->GetAllFuncCustData(index, &data);
    Add(prefix, "custdata" + CustomData(data));
    // Released last, since the parameter descriptions and the memid used above are read straight
    // from it.
    info->ReleaseFuncDesc(f);
  }

  // The counterpart of Func for enumeration members and record fields. It follows the same order:
  // description, names, documentation, custom data.
  void Var(ITypeInfo* info, ITypeInfo2* info2, UINT index, const std::string& owner) {
    VARDESC* v = nullptr;
    ASSERT_EQ(info->GetVarDesc(index, &v), S_OK);
    const std::string prefix = owner + ".var" + std::to_string(index);
    std::string text = "memid " + Hex(static_cast<uint32_t>(v->memid)) + " kind " + std::to_string(v->varkind) +
                       " flags " + Hex(v->wVarFlags) + " type " + Element(info, v->elemdescVar);
    // The value and the offset share storage in VARDESC, and varkind says which of them is there.
    // A constant has a pointer to its value; for the other kinds the same place is read as a
    // number, so the test must come before either is used.
    text += v->varkind == VAR_CONST ? " value " + Value(*v->lpvarValue) : " offset " + std::to_string(v->oInst);
    Add(prefix, text);
    Add(prefix, Names(info, v->memid));
    Add(prefix, Documentation(info, v->memid));
    CUSTDATA data{};
    info2->GetAllVarCustData(index, &data);
    Add(prefix, "custdata" + CustomData(data));
    info->ReleaseVarDesc(v);
  }

  // Lines in the order of the walk. Two dumps are compared position by position, so a change in
  // the order of the Add calls must affect both sides alike, as it does when both come from this
  // class.
  std::vector<std::string> lines_;
};

// Gives each test the library from the DLL, freshly loaded, and the helpers that turn its types
// into the short lines used as expectations. Info finds a type by identifier, Interface describes
// it with its members through TableHalf and Member, and ExpectLines compares the result. These
// helpers spell types as a C declaration would, unlike LibraryDump, which keeps the raw numbers.
class TypeLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SUCCEEDED also accepts S_FALSE, the answer when COM is already running on this thread.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    ASSERT_GT(n, 0u);
    std::wstring dll(path, n);
    // Swaps the test program's file name for the DLL's and keeps the folder: "C:\out\tests.exe"
    // becomes "C:\out\Kestrow.dll". The DLL must therefore lie next to the test program. With no
    // backslash in the path, npos + 1 is 0 and the bare file name remains.
    dll = dll.substr(0, dll.find_last_of(L'\\') + 1) + L"Kestrow.dll";
    // REGKIND_NONE loads the library without registering it, so a test run leaves the registry as
    // it was.
    ASSERT_EQ(LoadTypeLibEx(dll.c_str(), REGKIND_NONE, lib_.Out()), S_OK);
  }
  void TearDown() override {
    // The library has to be let go while COM is still running. Left to the member's destructor,
    // the release would come after CoUninitialize.
    lib_.Reset();
    CoUninitialize();
  }

  // Uses EXPECT_ because a function that returns a value cannot hold ASSERT_. A failed lookup is
  // reported with the identifier in question.
  ComPtr<ITypeInfo> Info(REFGUID guid) {
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(lib_->GetTypeInfoOfGuid(guid, info.Out()), S_OK) << GuidText(guid);
    return info;
  }

  // A dual interface's function-table half; other type information as it is.
  static ComPtr<ITypeInfo> TableHalf(const ComPtr<ITypeInfo>& info) {
    // The kind alone decides: a dispatch type is taken to have a table half, and an interface,
    // such as IKestrowItem, comes back unchanged. The table half is needed because it lists just
    // the interface's own functions and has their real parameters, with the result as a last
    // pointer and HRESULT as the return type.
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    const bool dual = attr->typekind == TKIND_DISPATCH;
    info->ReleaseTypeAttr(attr);
    if (!dual) return info;
    HREFTYPE ref = 0;
    ComPtr<ITypeInfo> table;
    // Index -1 asks a dual interface for its other half, here from the dispatch side to the table
    // side.
    EXPECT_EQ(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), S_OK);
    EXPECT_EQ(info->GetRefTypeInfo(ref, table.Out()), S_OK);
    return table;
  }

  // With the default id it names the type itself, otherwise one of its members. The help string
  // comes from the same call and is handed out if the caller passes a place for it.
  static std::string Name(ITypeInfo* info, MEMBERID id = MEMBERID_NIL, std::string* help = nullptr) {
    Bstr name, doc;
    info->GetDocumentation(id, name.Out(), doc.Out(), nullptr, nullptr);
    if (help != nullptr) *help = Utf8(doc.Get());
    return Utf8(name.Get());
  }

  // Gives the type as a C declaration would, building from the inside out: a pointer to an array
  // of variants becomes "SAFEARRAY(VARIANT)*". VT_DISPATCH and VT_UNKNOWN are pointers in
  // themselves, so they carry their star without a VT_PTR around them. A type with no case here
  // appears as its number and so fails the comparison visibly.
  static std::string Type(ITypeInfo* info, const TYPEDESC& t) {
    switch (t.vt) {
      case VT_PTR:
        return Type(info, *t.lptdesc) + "*";
      case VT_SAFEARRAY:
        return "SAFEARRAY(" + Type(info, *t.lptdesc) + ")";
      // Interfaces and enumerations from any library appear under their bare name, without the
      // library they come from.
      case VT_USERDEFINED: {
        ComPtr<ITypeInfo> ref;
        if (FAILED(info->GetRefTypeInfo(t.hreftype, ref.Out()))) return "?";
        return Name(ref.Get());
      }
      case VT_I2:
        return "short";
      case VT_I4:
        return "long";
      case VT_BOOL:
        return "VARIANT_BOOL";
      case VT_BSTR:
        return "BSTR";
      case VT_VARIANT:
        return "VARIANT";
      case VT_DISPATCH:
        return "IDispatch*";
      case VT_UNKNOWN:
        return "IUnknown*";
      case VT_HRESULT:
        return "HRESULT";
      case VT_VOID:
        return "void";
      default:
        return "vt" + std::to_string(t.vt);
    }
  }

  // One member: "slot dispid kind[ hidden][ restricted] Name(params) -> result | help", with each
  // parameter as "type name[ inout][ opt][=default]"; the unnamed value of a property write
  // shows its type only.
  static std::string Member(ITypeInfo* info, UINT index, UINT pointerSize) {
    FUNCDESC* f = nullptr;
    if (FAILED(info->GetFuncDesc(index, &f))) return "?";
    // The function's name is at index 0, so the name of parameter p is at p + 1. There is room for
    // 16 in all.
    BSTR names[16] = {};
    UINT count = 0;
    info->GetNames(f->memid, names, 16, &count);
    // Both kinds of property write end with the value being assigned, a parameter that GetNames
    // has no name for.
    const bool put = f->invkind == INVOKE_PROPERTYPUT || f->invkind == INVOKE_PROPERTYPUTREF;
    std::string kind = f->invkind == INVOKE_FUNC          ? "method"
                       : f->invkind == INVOKE_PROPERTYGET ? "get"
                       : f->invkind == INVOKE_PROPERTYPUT ? "let"
                                                          : "set";
    // oVft is an offset in bytes, and dividing by the pointer size gives the same slot in both
    // builds: slot 19 is offset 152 with 8-byte pointers and 76 with 4-byte ones.
    std::string line = std::to_string(f->oVft / pointerSize) + " " + Hex(static_cast<uint32_t>(f->memid)) + " " + kind;
    if (f->wFuncFlags & FUNCFLAG_FHIDDEN) line += " hidden";
    if (f->wFuncFlags & FUNCFLAG_FRESTRICTED) line += " restricted";
    line += " " + Utf8(names[0]) + "(";
    std::string result = "";
    bool first = true;
    for (int p = 0; p < f->cParams; ++p) {
      const ELEMDESC& e = f->lprgelemdescParam[p];
      const USHORT flags = e.paramdesc.wParamFlags;
      // The return value of a method is its last parameter in the table, a pointer to where the
      // result goes. It is taken out of the list and shown after the arrow with that one pointer
      // removed, so an output of VARIANT_BOOL* reads "-> VARIANT_BOOL".
      if (flags & PARAMFLAG_FRETVAL) {
        result = " -> " + Type(info, *e.tdesc.lptdesc);
        continue;
      }
      if (!first) line += ", ";
      first = false;
      line += Type(info, e.tdesc);
      // For let Tag the count of parameters is 2: p = 0 takes names[1], "Index", and p = 1 is the
      // assigned value and shows its type alone. Elsewhere a parameter without a name gives "?",
      // which fails the comparison.
      if (!(put && p == f->cParams - 1)) line += " " + (p + 1 < static_cast<int>(count) ? Utf8(names[p + 1]) : "?");
      // Just the combination of both directions is marked, as for FindParams.
      if ((flags & PARAMFLAG_FOUT) && (flags & PARAMFLAG_FIN)) line += " inout";
      if (flags & PARAMFLAG_FOPT) line += " opt";
      if (flags & PARAMFLAG_FHASDEFAULT) {
        // Defaults are shown as a long whatever type they have, so a Boolean default of true reads
        // "=-1" and false "=0". A variant that holds a long owns no memory and needs no clearing.
        VARIANT n;
        VariantInit(&n);
        VariantChangeType(&n, &e.paramdesc.pparamdescex->varDefaultValue, 0, VT_I4);
        line += "=" + std::to_string(n.lVal);
      }
    }
    line += ")" + result;
    // The normal case, HRESULT and stdcall, stays out of the text. Anything else adds words that
    // no expected line has, so a departure is caught without repeating the rule in each line.
    if (f->elemdescFunc.tdesc.vt != VT_HRESULT) line += " returns " + Type(info, f->elemdescFunc.tdesc);
    if (f->callconv != CC_STDCALL) line += " not stdcall";
    std::string help;
    Name(info, f->memid, &help);
    if (!help.empty()) line += " | " + help;
    // Freed after the last use of the names above; count is the number that GetNames filled in.
    for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);
    info->ReleaseFuncDesc(f);
    return line;
  }

  // Copies the flags out before the attributes are released.
  static WORD TypeFlags(const ComPtr<ITypeInfo>& info) {
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    const WORD flags = attr->wTypeFlags;
    info->ReleaseTypeAttr(attr);
    return flags;
  }

  // The interface record, "kind flags base slots | help", and its members from the first slot
  // after its base.
  static std::vector<std::string> Interface(const ComPtr<ITypeInfo>& info) {
    // The kind and help string are read from the type as it was found, while slots, base and
    // members come from its table half. For an interface that is not dual the two are the same
    // object.
    std::vector<std::string> lines;
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    std::string head = attr->typekind == TKIND_DISPATCH    ? "dispatch"
                       : attr->typekind == TKIND_INTERFACE ? "interface"
                                                           : "?";
    info->ReleaseTypeAttr(attr);
    // Of a dual interface, the flags of both halves.
    ComPtr<ITypeInfo> table = TableHalf(info);
    // The variable is used a second time, now for the table half, which is why the first set of
    // attributes had to be released before.
    table->GetTypeAttr(&attr);
    // Where both halves are one type, combining its flags with themselves changes nothing.
    const WORD flags = static_cast<WORD>(TypeFlags(info) | attr->wTypeFlags);
    if (flags & TYPEFLAG_FDUAL) head += " dual";
    if (flags & TYPEFLAG_FHIDDEN) head += " hidden";
    if (flags & TYPEFLAG_FNONEXTENSIBLE) head += " nonextensible";
    if (flags & TYPEFLAG_FOLEAUTOMATION) head += " oleautomation";
    if (flags & TYPEFLAG_FDISPATCHABLE) head += " dispatchable";
    const UINT pointerSize = sizeof(void*);
    // The whole table, inherited slots included. _CKestrow has 46: seven from IDispatch, slots 0
    // to 6, and its own 39 in slots 7 to 45.
    const UINT slots = attr->cbSizeVft / pointerSize;
    const UINT funcs = attr->cFuncs;
    table->ReleaseTypeAttr(attr);
    // For an interface, implemented type 0 is the one it derives from. Its name tells where the
    // first own slot lies: 7 after IDispatch, 3 after IUnknown.
    HREFTYPE baseRef = 0;
    ComPtr<ITypeInfo> base;
    table->GetRefTypeOfImplType(0, &baseRef);
    table->GetRefTypeInfo(baseRef, base.Out());
    std::string help;
    Name(info.Get(), MEMBERID_NIL, &help);
    lines.push_back(head + " : " + (base ? Name(base.Get()) : "?") + ", " + std::to_string(slots) + " slots | " + help);
    for (UINT i = 0; i < funcs; ++i) lines.push_back(Member(table.Get(), i, pointerSize));
    return lines;
  }

  // Filled in by SetUp and emptied by TearDown, so it is valid for the length of one test.
  ComPtr<ITypeLib> lib_;
};

// Reserved members from slot `from` to slot `to`, with dispatch identifiers 0x60030000 upwards.
void Reserved(std::vector<std::string>& lines, int from, int to) {
  // Slot 7 is the first after IDispatch, and the identifiers count up from there: slot 7 gives "7
  // 60030000 method hidden restricted Reserved07()" and slot 18 gives identifier 6003000b. Both
  // ends of the range are included.
  for (int slot = from; slot <= to; ++slot) {
    char text[64];
    std::snprintf(text, sizeof text, "%d %x method hidden restricted Reserved%02d()", slot, 0x60030000 + slot - 7,
                  slot);
    lines.push_back(text);
  }
}

// A difference in length is reported, and the lines both lists have are still compared. One line
// added or lost shifts all that follow, so the first mismatch is the one to look at.
void ExpectLines(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  EXPECT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size() && i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << "line " << i;
}

// The identifier, language and version are what clients store to find the library again, so these
// values are fixed. The system kind is the one that differs between builds, and it follows the
// pointer size.
TEST_F(TypeLibTest, LibraryRecord) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib_->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(GuidText(attr->guid), "{FBD94E76-9EAE-11D4-944B-0008C70519A0}");
  EXPECT_EQ(attr->lcid, 0x409u);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
  lib_->ReleaseTLibAttr(attr);
  Bstr name, help;
  // Index -1 stands for the library itself rather than one of its types.
  ASSERT_EQ(lib_->GetDocumentation(-1, name.Out(), help.Out(), nullptr, nullptr), S_OK);
  EXPECT_EQ(Utf8(name.Get()), "Kestrow");
  EXPECT_EQ(Utf8(help.Get()), "Enhanced Collection");
}

// Describes each class in one line: its flags, then the interfaces it offers in their order, then
// its help string. The default interface is the one a client gets when it declares a variable of
// the class.
TEST_F(TypeLibTest, Classes) {
  struct Class {
    const char* clsid;
    const char* line;
  };
  const Class classes[] = {
      {"{FBD94E82-9EAE-11D4-944B-0008C70519A0}",
       "CKestrow creatable: [default] _CKestrow, IVBCollection, IKestrow_VB5, IKestrowSettings"
       " | Enhanced version of the Collection class"},
      {"{FBD94E8B-9EAE-11D4-944B-0008C70519A0}",
       "CCollectionString creatable: [default] _CCollectionString, _CKestrow, IVBCollection, IKestrow_VB5, "
       "IKestrowSettings | Enhanced version of the Collection class, typed to Strings"},
      {"{FBD94E78-9EAE-11D4-944B-0008C70519A0}",
       "GCasts creatable appobject: [default] _GCasts"
       " | Provides functions to cast Collection objects to other implemented interfaces"},
  };
  for (const Class& c : classes) {
    CLSID clsid{};
    const Text text = FromUtf8(c.clsid);
    // Parses the braced form, so the table can show identifiers the way GuidText prints them.
    ASSERT_EQ(CLSIDFromString(text.c_str(), &clsid), S_OK);
    ComPtr<ITypeInfo> info = Info(clsid);
    ASSERT_TRUE(info);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    std::string help;
    std::string line = Name(info.Get(), MEMBERID_NIL, &help);
    // The first flag lets clients create the class; the second, set for GCasts, lets them call its
    // functions without naming an object.
    if (attr->wTypeFlags & TYPEFLAG_FCANCREATE) line += " creatable";
    if (attr->wTypeFlags & TYPEFLAG_FAPPOBJECT) line += " appobject";
    line += ":";
    for (UINT i = 0; i < attr->cImplTypes; ++i) {
      HREFTYPE ref = 0;
      ComPtr<ITypeInfo> itf;
      INT flags = 0;
      info->GetRefTypeOfImplType(i, &ref);
      info->GetRefTypeInfo(ref, itf.Out());
      info->GetImplTypeFlags(i, &flags);
      line += i == 0 ? " " : ", ";
      if (flags & IMPLTYPEFLAG_FDEFAULT) line += "[default] ";
      line += itf ? Name(itf.Get()) : "?";
    }
    // The loop above still reads the number of interfaces from the attributes, so they are
    // released after it.
    info->ReleaseTypeAttr(attr);
    EXPECT_EQ(line + " | " + help, c.line);
  }
}

// Checks names, numbers, order and help strings together. Client programs have the numbers
// compiled in: the sort kinds start at 1, which is also the default of Sort's parameter, and the
// directions start at 0.
TEST_F(TypeLibTest, Enumerations) {
  struct Enumeration {
    GUID guid;
    const char* line;
  };
  const Enumeration enums[] = {
      {{0xFBD94E83, 0x9EAE, 0x11D4, {0x94, 0x4B, 0x00, 0x08, 0xC7, 0x05, 0x19, 0xA0}},
       "CollectionEnumDirection: colEnumDirForward=0 (Enumerate the collection forwards) colEnumDirBackward=1 "
       "(Enumerate the collection backwards) | Determine the direction in which the collection is enumerated"},
      {{0xFBD94E84, 0x9EAE, 0x11D4, {0x94, 0x4B, 0x00, 0x08, 0xC7, 0x05, 0x19, 0xA0}},
       "CollectionEnumSort: colEnumSortAscendingNoCase=1 (Sort ascending, case insensitive) "
       "colEnumSortAscendingCase=2 (Sort ascending, case sensitive) colEnumSortDescendingNoCase=3 (Sort descending, "
       "case insensitive) colEnumSortDescendingCase=4 (Sort descending, case sensitive) | Determine how the "
       "collection is sorted"},
  };
  for (const Enumeration& e : enums) {
    ComPtr<ITypeInfo> info = Info(e.guid);
    ASSERT_TRUE(info);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_ENUM);
    EXPECT_EQ(attr->cbSizeInstance, 4u);
    std::string help;
    std::string line = Name(info.Get(), MEMBERID_NIL, &help) + ":";
    for (UINT i = 0; i < attr->cVars; ++i) {
      VARDESC* v = nullptr;
      ASSERT_EQ(info->GetVarDesc(i, &v), S_OK);
      VARIANT n;
      VariantInit(&n);
      // Reads the constant as a long, whatever integer type the library stored it in, so the
      // expectation is about the number alone.
      VariantChangeType(&n, v->lpvarValue, 0, VT_I4);
      std::string memberHelp;
      line += " " + Name(info.Get(), v->memid, &memberHelp) + "=" + std::to_string(n.lVal) + " (" + memberHelp + ")";
      info->ReleaseVarDesc(v);
    }
    info->ReleaseTypeAttr(attr);
    EXPECT_EQ(line + " | " + help, e.line);
  }
}

// The help strings of the enumeration members are written into widl's library after it is
// compiled: every other record reads back exactly as widl wrote it.
TEST_F(TypeLibTest, MemberHelpStringsAddedToWidlsLibraryAlone) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring file(path, n);
  file = file.substr(0, file.find_last_of(L'\\') + 1) + L"kestrow_widl.tlb";
  ComPtr<ITypeLib> widl;
  ASSERT_EQ(LoadTypeLibEx(file.c_str(), REGKIND_NONE, widl.Out()), S_OK);
  // Not const, unlike the other dump: the added help strings are written into it below, after
  // which the two must be equal in every line.
  std::vector<std::string> expected = LibraryDump::Of(widl.Get());
  const std::vector<std::string> actual = LibraryDump::Of(lib_.Get());
  // Two empty dumps would compare equal and prove nothing.
  ASSERT_FALSE(expected.empty());

  struct Help {
    const char* member;
    const char* text;
  };
  // The members are given by position and not by value: var0 of CollectionEnumSort is the sort
  // kind with value 1.
  const Help help[] = {
      {"CollectionEnumDirection.var0", "Enumerate the collection forwards"},
      {"CollectionEnumDirection.var1", "Enumerate the collection backwards"},
      {"CollectionEnumSort.var0", "Sort ascending, case insensitive"},
      {"CollectionEnumSort.var1", "Sort ascending, case sensitive"},
      {"CollectionEnumSort.var2", "Sort descending, case insensitive"},
      {"CollectionEnumSort.var3", "Sort descending, case sensitive"},
  };
  // In widl's library, the member's help string is empty where GetDocumentation and
  // GetDocumentation2 give it.
  for (const Help& h : help) {
    // The word "doc" narrows the search to the member's documentation record, leaving out its
    // description, names and custom data. The space after the position also keeps var1 from
    // matching a var10.
    const std::string member = std::string(h.member) + " doc ", empty = "help \"\"";
    int edited = 0;
    for (std::string& line : expected) {
      // Skips the index in front of the type's name, so the place of the enumeration in the
      // library does not matter. A line without a colon gives npos + 1, which is 0, and is
      // compared from its start.
      const size_t colon = line.find(':');
      if (line.compare(colon + 1, member.size(), member) != 0) continue;
      // Both help fields of the line are filled in. The search goes on one character after the
      // last hit, and since the new text is not empty it cannot be found again, so the loop ends.
      for (size_t at = line.find(empty); at != std::string::npos; at = line.find(empty, at + 1), ++edited)
        line.replace(at, empty.size(), "help \"" + std::string(h.text) + "\"");
    }
    // Two edits mean that exactly one record matched and that both of its help fields were empty
    // beforehand.
    EXPECT_EQ(edited, 2) << h.member;
  }
  ExpectLines(actual, expected);
}

// The 12 reserved slots and the 27 members after them, with the seven of IDispatch, make up the 46
// slots of the first line. A compiled client calls by slot number, so a new member in between
// would send its later calls to the wrong function.
TEST_F(TypeLibTest, KestrowInterface) {
  std::vector<std::string> expected = {
      "dispatch dual hidden nonextensible oleautomation dispatchable : IDispatch, 46 slots"
      " | Enhanced version of the Collection class"};
  Reserved(expected, 7, 18);
  // The get and let of a property have different slots but share a dispatch identifier. Item has
  // 0, which makes it the default property, and NewEnum has fffffffc, or -4, which For Each looks
  // for. Help strings are compared letter by letter, spelling included.
  const std::vector<std::string> members = {
      "19 6803000c get MatchCase() -> VARIANT_BOOL | Determines whether keys are compared case-insensitive (false, "
      "default value) or case-sensitive (true)",
      "20 6803000c let MatchCase(VARIANT_BOOL) | Determines whether keys are compared case-insensitive (false, "
      "default value) or case-sensitive (true)",
      "21 6803000b get EnumDirection() -> CollectionEnumDirection | Determine whether the collection iterates "
      "forwards or backwards when used with For Each",
      "22 6803000b let EnumDirection(CollectionEnumDirection) | Determine whether the collection iterates forwards "
      "or backwards when used with For Each",
      "23 6003000f method Clone() -> _CKestrow* | Create a duplicate of the current object",
      "24 60030012 method Find(BSTR* FindLike, VbCompareMethod Compare opt=0) -> _CKestrow* | Returns a collection "
      "of all items matching the FindLike string",
      "25 60030013 method FindItems(SAFEARRAY(VARIANT)* FindParams inout) -> _CKestrow* | Find all items in "
      "collection that implement the IKestrowItem callback interface and match the parameters provided to "
      "FindParams",
      "26 60030017 method Add(VARIANT* Value, VARIANT* Key opt, BSTR* Tag opt, VARIANT* Before opt, VARIANT* After "
      "opt) | Add an item to the collection",
      "27 60030018 method Clear() | Clears all contents of the collection",
      "28 68030009 get Count() -> long | Number of items in the collection",
      "29 60030019 method Exists(VARIANT* Index) -> VARIANT_BOOL | Determines whether an item is present in the "
      "collection",
      "30 68030008 get Index(BSTR* Key) -> long | Returns the index of an item given its key",
      "31 0 get Item(VARIANT* Index) -> VARIANT | Get/Set an item in the collection",
      "32 0 set Item(VARIANT* Index, VARIANT*) | Get/Set an item in the collection",
      "33 0 let Item(VARIANT* Index, VARIANT*) | Get/Set an item in the collection",
      "34 6003001b method Items() -> SAFEARRAY(VARIANT) | Returns a variant array containing all the items in the "
      "collection",
      "35 68030007 let Key(VARIANT* Index, BSTR*) | Get/Set an item's key",
      "36 68030007 get Key(VARIANT* Index) -> BSTR | Get/Set an item's key",
      "37 6003001c method Keys() -> SAFEARRAY(BSTR) | Returns a string array of all the keys for the items in the "
      "collection",
      "38 6003001e method Load(BSTR* FileName, VARIANT_BOOL IgnoreDuplicates opt=-1, IKestrowSite* ColSite opt) | "
      "Merge the previously saved collecton into the current collection",
      "39 60030020 method Move(VARIANT* Index, VARIANT* Before opt, VARIANT* After opt) | Move an item within the "
      "collection",
      "40 fffffffc method hidden NewEnum() -> IEnumVARIANT*",
      "41 60030021 method Remove(VARIANT* Index) | Remove an item from the collection",
      "42 60030023 method Save(BSTR* FileName, VARIANT_BOOL OverwriteExisting opt=0) | Save the contents of the "
      "collection to a file",
      "43 60030024 method Sort(CollectionEnumSort SortType opt=1) | Sort the collection",
      "44 68030005 let Tag(VARIANT* Index, BSTR*) | User defined data associated with item",
      "45 68030005 get Tag(VARIANT* Index) -> BSTR | User defined data associated with item",
  };
  expected.insert(expected.end(), members.begin(), members.end());
  ExpectLines(Interface(Info(__uuidof(_CKestrow))), expected);
}

// Here 15 slots are reserved, 7 to 21, and 25 members follow up to slot 46. The order is not that
// of _CKestrow: Move is in slot 22 here and in slot 39 there, so one table cannot stand in for the
// other.
TEST_F(TypeLibTest, CollectionStringInterface) {
  std::vector<std::string> expected = {
      "dispatch dual hidden nonextensible oleautomation dispatchable : IDispatch, 47 slots"
      " | Enhanced version of the Collection class, typed to Strings"};
  Reserved(expected, 7, 21);
  // Values are strings rather than variants, which shows in Add, Item, Items and Find. Item has a
  // let but no set, as a string is not an object reference.
  const std::vector<std::string> members = {
      "22 60030014 method Move(VARIANT* Index, VARIANT* Before opt, VARIANT* After opt) | Move an item within the "
      "collection",
      "23 68030013 get MatchCase() -> VARIANT_BOOL | Determines whether keys are compared case-insensitive (false, "
      "default value) or case-sensitive (true)",
      "24 68030013 let MatchCase(VARIANT_BOOL) | Determines whether keys are compared case-insensitive (false, "
      "default value) or case-sensitive (true)",
      "25 60030017 method Save(BSTR* FileName, VARIANT_BOOL OverwriteExisting opt=0) | Save the contents of the "
      "collection to a file",
      "26 60030018 method Load(BSTR* FileName, VARIANT_BOOL IgnoreDuplicates opt=-1) | Merge the previously saved "
      "collecton into the current collection",
      "27 68030012 get Tag(VARIANT* Index) -> BSTR | User defined data associated with item",
      "28 68030012 let Tag(VARIANT* Index, BSTR*) | User defined data associated with item",
      "29 6003001f method Sort(CollectionEnumSort SortType opt=1) | Sorts the collection",
      "30 6803000a get EnumDirection() -> CollectionEnumDirection | Determines direction in which the collection "
      "iterates when using For Each",
      "31 6803000a let EnumDirection(CollectionEnumDirection) | Determines direction in which the collection "
      "iterates when using For Each",
      "32 60030020 method Clone() -> _CCollectionString* | Create a duplicate of the current collection",
      "33 60030026 method Add(BSTR* Value, VARIANT* Key opt, BSTR* Tag opt, VARIANT* Before opt, VARIANT* After opt) "
      "| Add an item to the collection",
      "34 60030027 method Clear() | Clears all contents of the collection",
      "35 68030008 get Count() -> long | Number of items in the collection",
      "36 60030028 method Exists(VARIANT* Index) -> VARIANT_BOOL | Determines whether an item is present in the "
      "collection",
      "37 68030007 get Index(BSTR* Key) -> long | Returns the index of an item given its key",
      "38 0 get Item(VARIANT* Index) -> BSTR | Get/Set an item in the collection",
      "39 0 let Item(VARIANT* Index, BSTR*) | Get/Set an item in the collection",
      "40 6003002a method Items() -> SAFEARRAY(BSTR) | Returns a string array containing all the items in the "
      "collection",
      "41 6003002b method Find(BSTR* FindLike, VbCompareMethod Compare opt=0) -> _CCollectionString* | Returns a "
      "collection of all items matching the FindLike string",
      "42 68030006 let Key(VARIANT* Index, BSTR*) | Get/Set an item's key",
      "43 68030006 get Key(VARIANT* Index) -> BSTR | Get/Set an item's key",
      "44 6003002c method Keys() -> SAFEARRAY(BSTR) | Returns a string array of all the keys for the items in the "
      "collection",
      "45 fffffffc method hidden NewEnum() -> IEnumVARIANT*",
      "46 6003002e method Remove(VARIANT* Index) | Remove an item from the collection",
  };
  expected.insert(expected.end(), members.begin(), members.end());
  ExpectLines(Interface(Info(__uuidof(_CCollectionString))), expected);
}

// Each function takes and returns the same interface type, so its conversion lies in passing the
// argument. The identifiers follow the slots from 60030000 at slot 7.
TEST_F(TypeLibTest, CastsInterface) {
  ExpectLines(
      Interface(Info(__uuidof(_GCasts))),
      {
          "dispatch dual hidden nonextensible oleautomation dispatchable : IDispatch, 14 slots"
          " | Provides functions to cast Collection objects to other implemented interfaces",
          "7 60030000 method CKestrow(_CKestrow* Kestrow) -> _CKestrow* | Return a collection's Kestrow interface",
          "8 60030001 method CCollectionString(_CCollectionString* Kestrow) -> _CCollectionString* | Return a "
          "collection's CCollectionString interface",
          "9 60030002 method Collection(IVBCollection* Kestrow) -> IVBCollection* | Return a collection's Collection "
          "interface",
          "10 60030003 method IKestrow_VB5(IKestrow_VB5* Kestrow) -> IKestrow_VB5* | Return a collection's VB5 "
          "compatible interface",
          "11 60030004 method IKestrowItem(IKestrowItem* ColItem) -> IKestrowItem* | Return an item's IKestrowItem "
          "interface",
          "12 60030005 method IKestrowSettings(IKestrowSettings* Kestrow) -> IKestrowSettings* | Return a "
          "collection's Settings interface",
          "13 60030006 method IKestrowSite(IKestrowSite* ColSite) -> IKestrowSite* | Return an object's IKestrowSite "
          "interface",
      });
}

// These interfaces are not dual, so their own type information is read directly and the first word
// is "interface". Their identifiers do not all follow from the slot: Items of IKestrow_VB5 is in
// slot 7 but has 60020002.
TEST_F(TypeLibTest, CompatibilityAndSettingsInterfaces) {
  ExpectLines(Interface(Info(__uuidof(IKestrow_VB5))),
              {
                  "interface oleautomation dispatchable : IDispatch, 9 slots"
                  " | VB5 compatible versions of methods that use VB6 features",
                  "7 60020002 method Items() -> VARIANT | Returns a Variant array of all items in the collection",
                  "8 60020003 method Keys() -> VARIANT | Returns a string array of all the keys in the collection",
              });
  // The order of let and get matters here: the first four properties have let before get, while
  // ItemInitialSize has get in slot 16 and let in slot 17. The defaults of -1 belong to
  // ChangeSettings alone.
  ExpectLines(
      Interface(Info(__uuidof(IKestrowSettings))),
      {
          "interface oleautomation dispatchable : IDispatch, 18 slots"
          " | Allows changes to be made to the internal settings of a collection object",
          "7 60020000 method ChangeSettings(long HashSize opt=-1, long HashLookupInitialSize opt=-1, long "
          "HashLookupChunkSize opt=-1, long ItemInitialSize opt=-1, long ItemChunkSize opt=-1) | Allows changes to be "
          "made to more than one setting simultaneously",
          "8 60020001 let HashLookupChunkSize(long) | The amount by which the Hash Lookup is expanded when it runs out "
          "of space",
          "9 60020001 get HashLookupChunkSize() -> long | The amount by which the Hash Lookup is expanded when it runs "
          "out of space",
          "10 60020003 let HashLookupInitialSize(long) | The initial size allocated to the Hash lookup",
          "11 60020003 get HashLookupInitialSize() -> long | The initial size allocated to the Hash lookup",
          "12 60020005 let HashSize(long) | The amount of space assigned to the hash table",
          "13 60020005 get HashSize() -> long | The amount of space assigned to the hash table",
          "14 60020007 let ItemChunkSize(long) | The amount by which the item space is increased",
          "15 60020007 get ItemChunkSize() -> long | The amount by which the item space is increased",
          "16 60020009 get ItemInitialSize() -> long | The initial size of the space allocated for items",
          "17 60020009 let ItemInitialSize(long) | The initial size of the space allocated for items",
      });
  // This interface has no help strings, so its first line ends after the bar and its members have
  // none. It also lacks the oleautomation flag, and its NewEnum returns IUnknown* and is not
  // hidden, unlike that of _CKestrow.
  ExpectLines(Interface(Info(__uuidof(IVBCollection))),
              {
                  "interface hidden nonextensible dispatchable : IDispatch, 12 slots | ",
                  "7 0 method Item(VARIANT* Index) -> VARIANT",
                  "8 1 method Add(VARIANT* Item, VARIANT* Key opt, VARIANT* Before opt, VARIANT* After opt)",
                  "9 2 method Count() -> long",
                  "10 3 method Remove(VARIANT* Index)",
                  "11 fffffffc method NewEnum() -> IUnknown*",
              });
}

// These two are implemented by client programs and called by the collection, so a change of slot
// would break objects outside this project. The three accessors of Contents are not adjacent: get
// is in slot 8 and IsLike lies between it and the two writes in 10 and 11.
TEST_F(TypeLibTest, ClientInterfaces) {
  ExpectLines(
      Interface(Info(__uuidof(IKestrowItem))),
      {
          "interface oleautomation dispatchable : IDispatch, 13 slots"
          " | Interface used to customize collection's sort and search behaviour",
          "7 60020000 method Compare(IKestrowItem* Item, VbCompareMethod CompareMethod opt=1) -> short | Use to "
          "compare two IKestrowItems when sorting",
          "8 60020001 get Contents() -> VARIANT | Provides a representation of the internal contents of the item",
          "9 60020002 method IsLike(SAFEARRAY(VARIANT)* LikeArray) -> VARIANT_BOOL | Used to provide a mechanism for "
          "performing user-defined searches of the collection.  Return True to add this item to the list of those "
          "to be returned, false otherwise",
          "10 60020001 let Contents(VARIANT) | Provides a representation of the internal contents of the item",
          "11 60020001 set Contents(VARIANT) | Provides a representation of the internal contents of the item",
          "12 0 get Value() -> BSTR | Provides a default string value that can be used from the sort/search methods",
      });
  // Derived from IUnknown, so its one function is in slot 3 and the table has four slots. It has
  // no dispatch side, which is why "dispatchable" is absent.
  ExpectLines(Interface(Info(__uuidof(IKestrowSite))),
              {
                  "interface oleautomation : IUnknown, 4 slots"
                  " | Interface that can be implemented by the container of a collection",
                  "3 60010000 method RestoreItem(VARIANT* Contents) -> IDispatch* | Allows restoration of a "
                  "previously saved IKestrowItem",
              });
}

}  // namespace
}  // namespace kestrow::api
