#include "api/dispatch/dispatch_rules.h"

#include "host/com_ptr.h"

namespace kestrow::api {

DISPPARAMS* CheckedParams(DISPPARAMS* params, DISPPARAMS& none) noexcept {
  if (params == nullptr) return &none;
  if (params->cArgs < params->cNamedArgs || (params->cArgs > 0 && params->rgvarg == nullptr) ||
      (params->cNamedArgs > 0 && params->rgdispidNamedArgs == nullptr))
    return nullptr;
  return params;
}

SAFEARRAY** VariableArray(const VARIANT& arg) noexcept {
  if (arg.vt != (VT_BYREF | VT_VARIANT) || arg.pvarVal == nullptr) return nullptr;
  VARIANT& variable = *arg.pvarVal;
  if (variable.vt == (VT_ARRAY | VT_VARIANT)) return &variable.parray;
  if (variable.vt == (VT_BYREF | VT_ARRAY | VT_VARIANT)) return variable.pparray;
  return nullptr;
}

void FillException(HRESULT status, EXCEPINFO* exception) noexcept {
  if (exception == nullptr) return;
  exception->scode = status;
  host::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return;
  info->GetSource(&exception->bstrSource);
  info->GetDescription(&exception->bstrDescription);
  info->GetHelpFile(&exception->bstrHelpFile);
  info->GetHelpContext(&exception->dwHelpContext);
}

}  // namespace kestrow::api
