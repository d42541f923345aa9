// The keys a terminfo entry describes, added to the key decoder.
#include "runtime/platform/text/terminfo_keys.h"

TerminfoValue terminfo_key_string(const TerminfoEntry& entry, const TerminfoKey& key) {
    // The name decides: kLFT5's row leaves `standard` at place 0, which must not be looked up.
    return key.extended != nullptr ? terminfo_extended_string(entry, key.extended)
                                   : terminfo_string(entry, key.standard);
}

void terminfo_add_keys(const TerminfoEntry& entry, KeyDecoder& decoder,
                       KeySequenceAddition* additions) {
    for (std::size_t i = 0; i < k_terminfo_key_count; ++i) {
        const TerminfoValue value = terminfo_key_string(entry, k_terminfo_keys[i]);
        // Absent and cancelled strings never reach the decoder and both report unusable, so an
        // entry that is not usable adds nothing.
        const KeySequenceAddition addition =
            value.presence == TerminfoPresence::present
                ? key_decoder_add_sequence(decoder, value.text, k_terminfo_keys[i].key)
                : KeySequenceAddition::unusable;
        // Slots follow the table's rows, so additions[0] is khome's.
        if (additions != nullptr) additions[i] = addition;
    }
}
