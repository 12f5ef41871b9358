#pragma once
// Literals of the program are kept scrambled in the binary and turned back
// into text only where a statement uses them. SL("text") / SB("bytes") do the
// scrambling at compile time, so the source stays readable while the object
// file holds only the XOR-ed bytes; _s/_b turn them back at run time.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

namespace orlune {

// XOR every byte with the key; never fails.
QByteArray _b(const QByteArray &b, std::uint8_t k);
QByteArray _b(const unsigned char *b, std::size_t n, std::uint8_t k);

// _b, then UTF-8 decoding with U+FFFD for ill-formed input.
QString _s(const QByteArray &b, std::uint8_t k);
QString _s(const unsigned char *b, std::size_t n, std::uint8_t k);

namespace scramble {

template <std::size_t N>
struct Literal {
    std::array<unsigned char, (N > 0 ? N - 1 : 0)> bytes{};
    std::uint8_t key = 0;
};

template <std::size_t N>
constexpr Literal<N> make(const char (&text)[N], std::uint8_t key)
{
    Literal<N> lit;
    lit.key = key;
    for (std::size_t i = 0; i + 1 < N; ++i)
        lit.bytes[i] = static_cast<unsigned char>(static_cast<unsigned char>(text[i]) ^ key);
    return lit;
}

// The key depends only on the line and the text, never on the translation
// unit: a literal in an inline function of a header must scramble the same in
// every unit that compiles it, or the linker may pair one unit's bytes with
// another unit's key.
template <std::size_t N>
constexpr unsigned text_hash(const char (&text)[N])
{
    unsigned h = 2166136261u;
    for (std::size_t i = 0; i + 1 < N; ++i)
        h = (h ^ static_cast<unsigned char>(text[i])) * 16777619u;
    return h;
}

constexpr std::uint8_t key_for(unsigned line, unsigned salt)
{
    // Any key in 1..255 will do; vary it per literal so no single key reveals all texts.
    return static_cast<std::uint8_t>(((line * 131u) ^ (salt * 73u) ^ 0x5Au) % 255u + 1u);
}

} // namespace scramble
} // namespace orlune

// Program text stored scrambled; yields a QString.
#define SL(text)                                                                                    \
    ([]() -> QString {                                                                              \
        static constexpr auto orlune_lit_ =                                                         \
            ::orlune::scramble::make(text, ::orlune::scramble::key_for(__LINE__, ::orlune::scramble::text_hash(text)));     \
        return ::orlune::_s(orlune_lit_.bytes.data(), orlune_lit_.bytes.size(), orlune_lit_.key);   \
    }())

// Byte string stored scrambled; yields a QByteArray.
#define SB(text)                                                                                    \
    ([]() -> QByteArray {                                                                           \
        static constexpr auto orlune_lit_ =                                                         \
            ::orlune::scramble::make(text, ::orlune::scramble::key_for(__LINE__, ::orlune::scramble::text_hash(text)));     \
        return ::orlune::_b(orlune_lit_.bytes.data(), orlune_lit_.bytes.size(), orlune_lit_.key);   \
    }())
