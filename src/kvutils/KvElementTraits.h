// What the collection templates need to know of an element type: the name it has in a stored
// class name ("KvTCollection<int,int &>") and, for archived by-value elements, its stored size and
// its field-by-field little-endian image. Owners of record types specialise KvTypeName and
// KvElementTraits beside the record.
#pragma once

#include "platform/win/KvByteOrder.h"

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

template <class T> struct KvTypeName; // static constexpr const char* value

template <> struct KvTypeName<char> { static constexpr const char* value = "char"; };
template <> struct KvTypeName<unsigned char> { static constexpr const char* value = "unsigned char"; };
template <> struct KvTypeName<std::int16_t> { static constexpr const char* value = "short"; };
template <> struct KvTypeName<std::uint16_t> { static constexpr const char* value = "unsigned short"; };
template <> struct KvTypeName<std::int32_t> { static constexpr const char* value = "int"; };
// The platform's 32-bit unsigned long.
template <> struct KvTypeName<std::uint32_t> { static constexpr const char* value = "unsigned long"; };
template <> struct KvTypeName<float> { static constexpr const char* value = "float"; };

template <class T>
concept KvNamedType = requires {
    { KvTypeName<T>::value } -> std::convertible_to<const char*>;
};

// Element types without a specialisation cannot be archived.
template <class T> struct KvElementTraits {};

template <class T>
concept KvFixedWidthArithmetic = std::is_arithmetic_v<T> &&
    (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);

// The fixed-width arithmetic types are stored as their little-endian bytes.
template <class T>
requires KvFixedWidthArithmetic<T>
struct KvElementTraits<T> {
    static constexpr std::size_t kStoredSize = sizeof(T);
    // The in-memory bytes are the image: whole blocks can be copied.
    static constexpr bool kBlockCopy = std::endian::native == std::endian::little;

    static void Store(const T& value, unsigned char* out) {
        if constexpr (sizeof(T) == 1) {
            std::memcpy(out, &value, 1);
        } else if constexpr (sizeof(T) == 2) {
            KvStoreLE16(out, std::bit_cast<std::uint16_t>(value));
        } else {
            KvStoreLE32(out, std::bit_cast<std::uint32_t>(value));
        }
    }

    static void Load(const unsigned char* in, T& value) {
        if constexpr (sizeof(T) == 1) {
            std::memcpy(&value, in, 1);
        } else if constexpr (sizeof(T) == 2) {
            value = std::bit_cast<T>(KvLoadLE16(in));
        } else {
            value = std::bit_cast<T>(KvLoadLE32(in));
        }
    }
};

template <class T>
concept KvArchivableElement = requires(const T& c, T& v, unsigned char* p, const unsigned char* q) {
    { KvElementTraits<T>::kStoredSize } -> std::convertible_to<std::size_t>;
    KvElementTraits<T>::Store(c, p);
    KvElementTraits<T>::Load(q, v);
};

template <class T> constexpr bool KvElementBlockCopy() {
    if constexpr (requires { KvElementTraits<T>::kBlockCopy; })
        return KvElementTraits<T>::kBlockCopy && KvElementTraits<T>::kStoredSize == sizeof(T);
    else
        return false;
}

// The stored size of an element, or its in-memory size for a type that is not archived.
template <class T> constexpr std::int64_t KvElementStoredSize() {
    if constexpr (requires { KvElementTraits<T>::kStoredSize; })
        return static_cast<std::int64_t>(KvElementTraits<T>::kStoredSize);
    else
        return static_cast<std::int64_t>(sizeof(T));
}
