// Registration scripts: a server describes the keys it registers as text,
// and the same text registers and unregisters it.
//
//   HKCR
//   {
//       LmoCtrl.LmoCtrl = s 'LmoCtrl Class'
//       {
//           CLSID = s '{85D78860-14B2-11D2-877F-0040950374CF}'
//       }
//       NoRemove CLSID
//       {
//           ForceRemove '{85D78860-14B2-11D2-877F-0040950374CF}' = s 'LmoCtrl Class'
//           {
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'Apartment'
//               }
//           }
//       }
//   }
//
// A key is a bare name (letters, digits, '.', '_', '-') or a name in single
// quotes, optionally with its default value ("= s 'text'" for a string,
// "= d 'number'" for a DWORD) and a block of subkeys and named values
// ("val Name = s 'text'"). "%NAME%" in a text is replaced from the given
// table (a "%" not opening a known name is an error). The only root is HKCR.
//
// Registering creates every key and sets its values; a ForceRemove key is
// removed with everything under it first. Unregistering removes every key
// that is not marked NoRemove with everything under it, and in NoRemove keys
// the named values of the script and the keys below them as said; what is
// missing already is no error. A registration that fails half-way is
// unregistered again.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"

namespace mv::com {

using ScriptReplacements = std::map<std::string, std::string>;

// E_INVALIDARG for a script that cannot be read (nothing is written), else
// the first registry error as a result.
HRESULT register_script(std::string_view script, const ScriptReplacements& replacements);
HRESULT unregister_script(std::string_view script, const ScriptReplacements& replacements);

}  // namespace mv::com
