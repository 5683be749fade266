// Base of every archived object. Serialize writes, and on loading checks, the frame
// "[" + stored class name + "]"; each archived class declares its stored name as a constant
// spelled as the stored formats have it (never the compiler's type name).
#pragma once

class KvArchive;

// Results of Serialize (message ids).
inline constexpr int kStreamErrorDamaged = 1000;      // "Error.": a stored image that cannot be right
inline constexpr int kStreamErrorOpenBracket = 1014;  // expecting '['
inline constexpr int kStreamErrorObjectName = 1015;   // cannot read object name
inline constexpr int kStreamErrorCloseBracket = 1016; // expecting ']'

class StreamableObject {
public:
    virtual ~StreamableObject() = default;
    virtual void AssertValid() const {}
    // 0 on success, else a message id (or another code of the derived class).
    virtual int Serialize(KvArchive& ar);
    // The name in the object's frame.
    virtual const char* GetStoredClassName() const = 0;
};
