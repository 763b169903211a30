// pxwname: img2pxw's name templates. A name's file part (after the last ":",
// "\" or "/") is cut at its dots into blocks (at most 23; empty ones are
// dropped); with two or more the last is the extension, held apart. A key
// then builds the new name character by character:
//   "."  a dot;  ">"  every block joined by dots;  "!"  every block and a dot;
//   A..W block 0..22, X the extension, Y the extra text, each followed by a
//        subcode: digit d its character d, ">" all of it, "!" all and a dot;
//   a..w, x  the same blocks followed by a digit d: character d from the end;
//   Z    the number in decimal.
// With the flag the directory part is put in front.
//
// Errors are printed on standard error with the program name first and give
// no name. Nothing here touches the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The program name the messages begin with ("img2pxw" until set).
void qflNameSetProgram(const char* program);

// The name that key builds from name, extra and number; none after a message.
std::optional<std::string> qflNameCreate(std::string_view name, std::string_view extra, int number,
                                         std::string_view key, bool withDirectory);

// Appends block, or some of it, by subcode to out (fromEnd: a small letter's
// block, which takes only digits). False after a message for a bad subcode.
bool qflAddBlock(std::string* out, std::string_view block, char subcode, bool fromEnd);
