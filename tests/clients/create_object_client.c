/* A client of Kestrow.dll's export KestrowCreateObject, as a host that declares DLL functions
 * uses it: no manifest and nothing in the registry; the DLL is loaded by its path (the first
 * argument) and the function found by its plain name, called with the stdcall convention.
 * Creates the three classes by programmatic identifier and by class identifier, calls them
 * through IDispatch and the default interface, checks the errors, and that objects outlive the
 * caller's FreeLibrary. Prints "N passed, M failed" last and exits with M. */
#define COBJMACROS
#include <ole2.h>
#include <oleauto.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <initguid.h>

#include "kestrow_idl.h"

typedef HRESULT(__stdcall* CreateObjectFunction)(LPCWSTR classNameOrClsid, IDispatch** result);

static int passed = 0;
static int failed = 0;

static void Check(const char* name, int ok) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    printf("FAIL %s\n", name);
  }
}

/* Calls a member by name through IDispatch with at most two arguments, in written order. */
static HRESULT Call(IDispatch* object, const wchar_t* name, WORD flags, VARIANT* result, EXCEPINFO* error, UINT count,
                    VARIANT* first, VARIANT* second) {
  DISPID id = 0;
  LPOLESTR names[1];
  VARIANT args[2];
  DISPPARAMS params;
  HRESULT hr;
  names[0] = (LPOLESTR)name;
  hr = IDispatch_GetIDsOfNames(object, &IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  if (count == 2) {
    args[0] = *second;
    args[1] = *first;
  } else if (count == 1) {
    args[0] = *first;
  }
  params.rgvarg = args;
  params.rgdispidNamedArgs = NULL;
  params.cArgs = count;
  params.cNamedArgs = 0;
  memset(error, 0, sizeof *error);
  return IDispatch_Invoke(object, id, &IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, error, NULL);
}

static void ClearError(EXCEPINFO* error) {
  SysFreeString(error->bstrSource);
  SysFreeString(error->bstrDescription);
  SysFreeString(error->bstrHelpFile);
  memset(error, 0, sizeof *error);
}

static VARIANT Text(const wchar_t* s) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = SysAllocString(s);
  return v;
}

static LONG CountOf(IDispatch* object) {
  VARIANT count;
  EXCEPINFO error;
  LONG n = -1;
  VariantInit(&count);
  if (Call(object, L"Count", DISPATCH_PROPERTYGET, &count, &error, 0, NULL, NULL) == S_OK && V_VT(&count) == VT_I4)
    n = V_I4(&count);
  ClearError(&error);
  VariantClear(&count);
  return n;
}

/* Each class by programmatic identifier (in any case) and by class identifier, answered with
 * its IDispatch, whose type information names its default interface. */
static void EveryClass(CreateObjectFunction create) {
  static const struct {
    const wchar_t* name;
    const wchar_t* defaultInterface;
  } names[] = {
      {L"Kestrow.CKestrow", L"_CKestrow"},
      {L"kestrow.ckestrow", L"_CKestrow"},
      {L"{FBD94E82-9EAE-11D4-944B-0008C70519A0}", L"_CKestrow"},
      {L"{fbd94e82-9eae-11d4-944b-0008c70519a0}", L"_CKestrow"},
      {L"Kestrow.CCollectionString", L"_CCollectionString"},
      {L"{FBD94E8B-9EAE-11D4-944B-0008C70519A0}", L"_CCollectionString"},
      {L"Kestrow.GCasts", L"_GCasts"},
      {L"{FBD94E78-9EAE-11D4-944B-0008C70519A0}", L"_GCasts"},
  };
  size_t i;
  for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
    IDispatch* object = NULL;
    ITypeInfo* info = NULL;
    BSTR name = NULL;
    char label[96];
    HRESULT hr = create(names[i].name, &object);
    snprintf(label, sizeof label, "create %ls", names[i].name);
    Check(label, hr == S_OK && object != NULL && IDispatch_GetTypeInfo(object, 0, LOCALE_USER_DEFAULT, &info) == S_OK &&
                     ITypeInfo_GetDocumentation(info, MEMBERID_NIL, &name, NULL, NULL, NULL) == S_OK &&
                     wcscmp(name, names[i].defaultInterface) == 0);
    SysFreeString(name);
    if (info != NULL) ITypeInfo_Release(info);
    if (object != NULL) IDispatch_Release(object);
  }
}

/* A class the library does not serve, a malformed class identifier and null pointers: the
 * error, and a null result. */
static void Errors(CreateObjectFunction create) {
  static const wchar_t* const unknown[] = {L"Kestrow.Missing",
                                           L"Kestrow.CKestrow.1",
                                           L"CKestrow",
                                           L"",
                                           L"{00000000-0000-0000-0000-000000000001}",
                                           L"{FBD94E82-9EAE-11D4-944B",
                                           L"{E04B259C-A040-11D4-944D-0008C70519A0}"};
  size_t i;
  IDispatch* object;
  for (i = 0; i < sizeof unknown / sizeof unknown[0]; ++i) {
    char label[96];
    object = (IDispatch*)(INT_PTR)1;
    snprintf(label, sizeof label, "unknown class '%ls'", unknown[i]);
    Check(label, create(unknown[i], &object) == CLASS_E_CLASSNOTAVAILABLE && object == NULL);
  }
  object = (IDispatch*)(INT_PTR)1;
  Check("null name", create(NULL, &object) == E_POINTER && object == NULL);
  Check("null result", create(L"Kestrow.CKestrow", NULL) == E_POINTER);
}

/* Members through IDispatch and through the default interface, and an error as a dispatch
 * client receives it. */
static void Members(CreateObjectFunction create) {
  IDispatch* object = NULL;
  _CKestrow* c = NULL;
  VARIANT value, key, lookup, result;
  EXCEPINFO error;
  LONG count = 0;
  BSTR keyText = NULL;
  if (create(L"Kestrow.CKestrow", &object) != S_OK) {
    Check("create for members", 0);
    return;
  }
  value = Text(L"apple");
  key = Text(L"A");
  VariantInit(&result);
  Check("Add through IDispatch", Call(object, L"Add", DISPATCH_METHOD, &result, &error, 2, &value, &key) == S_OK);
  ClearError(&error);
  Check("Count through IDispatch", CountOf(object) == 1);
  lookup = Text(L"missing");
  Check("an error through IDispatch", Call(object, L"Item", DISPATCH_PROPERTYGET | DISPATCH_METHOD, &result, &error, 1,
                                           &lookup, NULL) == DISP_E_EXCEPTION &&
                                          error.scode == (SCODE)0x80041F41 && error.bstrSource != NULL &&
                                          wcscmp(error.bstrSource, L"Kestrow.CKestrow") == 0);
  ClearError(&error);
  VariantClear(&lookup);
  if (IDispatch_QueryInterface(object, &IID__CKestrow, (void**)&c) == S_OK) {
    VARIANT position;
    VariantInit(&position);
    V_VT(&position) = VT_I4;
    V_I4(&position) = 1;
    Check("the default interface", _CKestrow_get_Count(c, &count) == S_OK && count == 1 &&
                                       _CKestrow_get_Key(c, &position, &keyText) == S_OK && wcscmp(keyText, L"A") == 0);
    SysFreeString(keyText);
    _CKestrow_Release(c);
  } else {
    Check("the default interface", 0);
  }
  VariantClear(&value);
  VariantClear(&key);
  IDispatch_Release(object);
}

int main(int argc, char** argv) {
  wchar_t path[MAX_PATH];
  HMODULE module;
  CreateObjectFunction create;
  IDispatch* survivor = NULL;
  if (argc != 2 || MultiByteToWideChar(CP_ACP, 0, argv[1], -1, path, MAX_PATH) == 0) {
    printf("usage: create_object_client PATH\\Kestrow.dll\n0 passed, 1 failed\n");
    return 1;
  }
  if (FAILED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED))) {
    printf("FAIL CoInitializeEx\n0 passed, 1 failed\n");
    return 1;
  }
  module = LoadLibraryW(path);
  Check("LoadLibrary", module != NULL);
  if (module == NULL) {
    printf("%d passed, %d failed\n", passed, failed);
    return failed;
  }
  create = (CreateObjectFunction)(void*)GetProcAddress(module, "KestrowCreateObject");
  Check("the export by its plain name", create != NULL);
  if (create != NULL) {
    CLSID clsid;
    Check("nothing registered", FAILED(CLSIDFromProgID(L"Kestrow.CKestrow", &clsid)));
    EveryClass(create);
    Errors(create);
    Members(create);
    /* The caller frees the library while an object lives: the object still works, and goes
     * when released. */
    Check("create before FreeLibrary", create(L"Kestrow.CKestrow", &survivor) == S_OK);
  }
  FreeLibrary(module);
  if (survivor != NULL) {
    Check("the module stays while objects live", GetModuleHandleW(path) != NULL && CountOf(survivor) == 0);
    IDispatch_Release(survivor);
  }
  CoUninitialize();
  printf("%d passed, %d failed\n", passed, failed);
  return failed;
}
