// The extended keys od_get_key returns beside the 0..255 character codes: the
// key decoder of this layer makes them from escape sequences, and doorkit.h
// hands them to the program.
#pragma once

// Extended keys returned by od_get_key beside the 0..255 character codes.
enum ExtendedKey : int {
  EXT_KEY_UP = 0x100,
  EXT_KEY_DOWN,
  EXT_KEY_LEFT,
  EXT_KEY_RIGHT,
  EXT_KEY_HOME,
  EXT_KEY_END,
  EXT_KEY_INSERT,
  EXT_KEY_DELETE,
  EXT_KEY_F1,
  EXT_KEY_F2,
  EXT_KEY_F3,
  EXT_KEY_F4,
  EXT_KEY_F5,
  EXT_KEY_F6,
  EXT_KEY_F7,
  EXT_KEY_F8,
  EXT_KEY_F9,
  EXT_KEY_F10,
};
