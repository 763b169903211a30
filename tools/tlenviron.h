// Environment settings: the flags of the tools variable (MORVAINETOOLS, or
// KWLTOOLS in the kwl line), read once at the start of every tool program
// before the command line, so that options override them.
//
// Flags: -D print the settings taken, -b no backups, -v verbose, -H<n> hash
// size, -w<n> texture wraps, -Ot tristrips (hqm line), -Op[n] pmesh with
// polygons of up to n vertices (4..255). Letters are case-sensitive and may
// stand anywhere in the value.
// Limits: a hash size outside 1..kQtlMaxHashSize is refused with a warning
// and the size is left as it was.
#pragma once

// The text after the first "-<letter>" in `text`, or null. Points into text.
[[nodiscard]] const char* qtlEnvFlag(const char* text, char letter);

// Reads the variable named by qtlSettings.envName and applies its flags.
void qtlReadEnvironment();
