#pragma once

#include "cli/CheckOptions.h"
#include "cli/JsonText.h"
#include "geoip/ExitPlace.h"
#include "proxylist/ProxyList.h"

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// What the output says about the run besides the lists.
struct RunReport
{
    int stdinList = -1;    // the list read from standard input, if any
    double wallTime = 0.0; // seconds the probing took
    int repeat = 0;        // the probes each entry was to have
    // The --geoip databases: where each exit is.
    geoip::PlaceDatabases places;
};

// Text that came from the network, as a person reads it: control bytes (C0, DEL and the C1
// controls of UTF-8) written as \xHH, so that a proxy cannot drive the terminal it is shown
// on. Files and the JSON keep the bytes.
std::string VisibleText(std::string_view text);

// The word of an entry's status in the table and the JSON.
const char* StatusWord(int status);
// Whether the entry had all its `repeat` probes: Ctrl+C can end a run before.
bool EntryComplete(const EntryFigures& f, int repeat);
// Probed, but not as often as asked: its verdict is not final. A probe that Ctrl+C cut
// short counts no try but leaves its log.
bool EntryIncomplete(const EntryFigures& f, int repeat);

// What the protocol detection of an entry learnt, for the JSON: the protocols tried, those
// the proxy answered in and the one it delivered the test file through (null: none did).
nlohmann::json DetectionJson(const SchemeDetection& detection);
// A TLS run's figures of an entry, read from its log: "tls" ("ok", "intercepted", "error",
// or null when no probe reached the TLS step) and "tls_handshake" (the mean seconds of the
// handshakes that passed, or null); the TLS column's word ("-" for none); and whether the
// entry met another certificate.
void PutTlsJson(jsontext::Value& entry, std::string_view log);
std::string TlsColumnText(std::string_view log);
bool EntryIntercepted(std::string_view log);

// The lists on standard output, as the options ask: host:port lines of one verdict, one
// JSON document, or the table.
void PrintResults(const CheckOptions& o, const ProxyLists& lists, const RunReport& report,
                  std::ostream& out);

// Standard output must have taken everything (a full disk or a closed pipe lose it);
// otherwise the exit status says so. Returns the exit status.
int FinishOutput(std::ostream& out, std::ostream& err, int rc);
