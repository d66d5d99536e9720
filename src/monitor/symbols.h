// The developer's own names for addresses, read from the files the assembler
// writes beside a program: dasm's symbol file (-s) and its listing (-l);
// 7800basic has dasm write both for the games it builds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Replaces the names known with those of `path`. Returns how many were read,
// or -1 when the file cannot be read or holds no name of either form. A name
// made of hex digits alone ("beef", "add") is left out: the monitor reads
// such a word as a number.
int symbols_load(const char* path);
void symbols_clear();
int symbols_count();

// The name of `address` as listings show it, or null: a code label when the
// file marks one, otherwise the first name the file gives that value.
// `labels_only` passes over names that are not code labels. Control
// characters show as \xNN, and a name longer than 32 characters as its
// first 29 and "...".
const char* symbol_at(uint16_t address, bool labels_only);

// The value of `name`, compared in any case; false when no such name is known.
bool symbol_value(const char* name, uint16_t* value);

// The names the last load left out as numbers, shown as symbol_at shows names.
const std::vector<std::string>& symbols_read_as_numbers();
