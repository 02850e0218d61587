#pragma once

// How Apache reads the words of a deny rule. The add-IP dialog and the
// parser of a fetched file share it: nothing a person enters may make Apache
// refuse the file, and what a fetched file holds must show when it would.

#include <QList>
#include <QStringView>

namespace tarnwick {

// Whether Apache's config reader takes a character for a blank: space, tab,
// CR, LF, VT or FF, and nothing else. A no-break space, an ideographic space
// or a Latin-1 0xA0 is part of its word to Apache.
constexpr bool isApacheBlank(QChar c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// A text without the blanks Apache skips at its ends.
QStringView apacheTrimmed(QStringView text);

// The words of a text as Apache splits them: at its blanks alone.
QList<QStringView> apacheWords(QStringView text);

// Whether Apache takes a deny rule's word for an address or range rather
// than a host name: digits and dots only, or any ":" or "/" in it ("env=..."
// aside). Such a word that does not read as one makes Apache refuse the
// whole file.
bool isAddressShaped(QStringView word);

// Whether Apache reads an IPv4 word of a deny rule: a full or partial address
// ("10.1", "10.1."), or a full address with a prefix of 1 to 32 or with a
// dotted netmask. Octets are decimal, leading zeros allowed, none above 255.
// False for anything else, IPv6 included.
bool apacheReadsIpv4(QStringView word);

// Whether Apache reads an address-shaped word, IPv4 as above or IPv6 with an
// optional prefix of 1 to 128 (no zone, no IPv4-mapped address). A word that
// is not address-shaped is a host name, which Apache always reads.
bool apacheReadsAddress(QStringView word);

}
