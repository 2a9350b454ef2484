// Recognising the writer's own text of a state, so that a load can check the
// state's digest over the text it read instead of writing the state again
// (internal).
//
// The digest of a state is the SHA-256 of its compact text with the digest
// member left out, written from the state as decoded: members the reader
// does not know, the letter case of member names, other escapes and the
// indentation of the file do not count. The plain way to check it on load
// writes the decoded state out again and hashes that. A file the store wrote
// itself already holds that text, only indented: DigestShownByText takes the
// document with its white space removed and, when that is exactly the
// canonical text of what it decodes to, hashes it as it is.
//
// Why the outcome is exactly the plain check's. Let T be the decrypted
// document (the parser accepted it), M its minified form, S = decode(T).
//  1. Removing the white space between tokens does not change what a
//     document decodes to: decode(M) = S.
//  2. M begins with `{"digest":"` D `",` where D is S.Digest. Let M' be `{`
//     followed by the rest of M. CanonicalStateText(M') holds only when M'
//     names exactly the state's members, in table order, each once, no
//     others, in their exact letter case, so the digest member of M is the
//     only one that differs: S with its Digest emptied is decode(M').
//  3. CanonicalStateText(M') holds only when M' is byte for byte what the
//     writer writes for decode(M'): the members it writes and no others
//     (left-out members absent exactly when empty, never-created lists as
//     null exactly when empty), every text in the one escaping AppendString
//     writes, every integer as the writer formats it and within its field's
//     range, map members in strictly increasing key order. Decoding such a
//     text and writing it again gives it back (every step of the writer is
//     undone by the reader and redone the same way), so the plain check's
//     text, the compact text of S with its Digest emptied, is M' itself.
//  4. So the plain check compares SHA-256(M') with D, which is what is done
//     here. No property of the hash is needed: the texts are the same.
// When any of this fails (another layout of the digest member, an unknown
// member, another letter case, another escape, a repeated or unordered key,
// a member left in that the writer leaves out) DigestShownByText answers
// false, and the caller runs the plain check, with its own outcome. A
// mismatching hash also answers false: the plain check then refuses the
// state with its own message, as it always did.
//
// The premise behind step 3, that the writer's text decodes back to a state
// with the same text, holds for everything the writer can be given: texts
// that are not valid UTF-8 are written with U+FFFD in place of each bad byte
// and read back as that character, which is written the same way again;
// controls, `<`, `>`, `&`, U+2028 and U+2029 are written as escapes the
// reader undoes; left-out members come back empty and are left out again;
// a list never created comes back empty and is written as null again; an
// entry state of any text keeps it. (A state whose map keys hold invalid
// UTF-8 is the exception: two such keys can become one. Event keys are
// written by the JSON encoder itself, so they are always valid UTF-8.)
#pragma once

#include <string>
#include <string_view>

namespace tolvo::ledger {

// CanonicalStateText tells whether `compact` is, byte for byte, the text
// EncodeStateForDigest writes for the state it decodes to: the compact text
// of a state without its digest member, in the writer's own form.
bool CanonicalStateText(std::string_view compact);

// DigestShownByText tells whether a state document's minified text (white
// space between tokens removed, see json::Minify) proves on its own that the
// state it decodes to has the digest `digest`: it begins with the digest
// member holding `digest`, the rest is canonical, and its SHA-256 is
// `digest`. False means only that the text does not show it; the digest is
// then to be checked the plain way. The text is changed in place.
bool DigestShownByText(std::string minified, std::string_view digest);

}  // namespace tolvo::ledger
