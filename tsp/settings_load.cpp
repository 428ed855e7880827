/*
 * Fills one settings record from two registry keys: the provider's own key for the given ID and
 * the hidden settings key, whose overrides win for three of the values. The last four settings are
 * written back as soon as they are known, so loading also changes the registry.
 */
#include "tsp/settings_load.h"

#include "tsp/config_values.h"
#include "tsp/key_classes.h"
#include "tsp/pbx_definition.h"

namespace mv::tsp {
namespace {

constexpr DWORD kNotSet = 0xFFFFFFFFu;

// The hidden key's value when it is set, else the provider key's.
DWORD value_in_force(const RegistryKey& hidden, const DwordValue& override_value,
                     const RegistryKey& provider, const DwordValue& own) {
    // An override of 0 counts as set; 0xFFFFFFFF cannot be used as one, since it stands for a
    // missing value.
    const DWORD v = Read(hidden, override_value);
    return v != kNotSet ? v : Read(provider, own);
}

}  // namespace

ProviderSettings LoadProviderSettings(DWORD permanent_provider_id) {
    namespace pv = provider_value;
    namespace hv = hidden_value;
    ProviderSettings s;
    const HiddenSettingsKey hidden;
    ProviderKey provider(permanent_provider_id);

    s.permanent_provider_id = permanent_provider_id;
    s.check_dialtone = Read(provider, pv::kCheckDialtone);
    s.dial_tone_timeout = Read(provider, pv::kDialToneTimeout);
    Read(provider, pv::kLineName, s.line_name);
    Read(provider, pv::kLineAddress, s.line_address);
    Read(provider, pv::kPhoneName, s.phone_name);

    PvGetLocationInfo(permanent_provider_id);

    s.pass_through_entry = Read(provider, pv::kPassThroughEntry);
    provider.WriteDword(pv::kPassThroughEntry.name, s.pass_through_entry);

    s.dial_to_analyze_timeout =
        value_in_force(hidden, hv::kDialToAnalyzeOverride, provider, pv::kDialToAnalizeTimeout);
    // Stores the value in force, so an override is copied into the provider key and still applies
    // after the hidden value is removed.
    provider.WriteDword(pv::kDialToAnalizeTimeout.name, s.dial_to_analyze_timeout);

    s.manual_dialing_timeout =
        value_in_force(hidden, hv::kManualDialingOverride, provider, pv::kManualDialingTimeout);
    provider.WriteDword(pv::kManualDialingTimeout.name, s.manual_dialing_timeout);

    // Any non-zero number becomes true and goes back as 1, so a stored 5 ends up as 1.
    s.default_dtmf_from_local =
        value_in_force(hidden, hv::kLocalDtmfOverride, provider, pv::kDefaultDtmfFromLocal) != 0;
    provider.WriteDword(pv::kDefaultDtmfFromLocal.name, s.default_dtmf_from_local ? 1 : 0);
    return s;
}

}  // namespace mv::tsp
