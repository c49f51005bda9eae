// A header as the generator meets them: named and anonymous enums, comments with ';' and
// quotes, hex values and other prefixes that must not be taken, a negative value.
enum Kind : int32_t {
    KIND_A = 1,  // first; with "quotes"
    KIND_B = 20,
    OTHER_X = 7,  // not asked for
};
enum : int32_t {
    CONN_DOWN = -1,  // renamed
    KIND_C = 300
};
enum : char {
    KIND_HEX = 0x01,  // hex: not a decimal constant, never taken
};
