#pragma once
// Project collections made from the file format's rules alone, not by the
// project builder the other tests use: a header block whose last byte names
// the start-up project, then 259-byte page records (data, page number high
// byte first, a checksum that makes the record sum to zero) that image a
// store. Page 0 is the allocation table; each project is its header page,
// its configuration page, its third page and the pages its count gives.
//
// A valid collection takes every liberty the format leaves: projects listed
// in any page order, chained or standing alone, page references anywhere
// (0, 0xFFFF, the page past the file), any bytes in fields no rule reads.
// An invalid one breaks exactly one rule; every record's checksum stays
// good unless that is the rule.
#include <rapidcheck.h>

#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace collectiongen {

// What a collection is made of, in table order.
struct Plan {
    std::vector<int> counts;     // each project's pages, 3 at least
    std::vector<int> pageOrder;  // the projects' table indices in the order their pages lie
    std::vector<bool> chained;   // second word of the entry 0
    // What each configuration's three page references name: a kind (0: page
    // 0, 1: 0xFFFF, 2: the page past the file, 3: a page of the project
    // itself, 4: any page of the file, 5: any number) and a draw.
    std::vector<std::array<std::pair<int, uint32_t>, 3>> references;
    std::vector<std::string> toolVersions;  // each 2.1 or later
    uint8_t programmerType = 0;             // project 0's
    int startup = 0;                        // 1-based, 0: none
    uint32_t seed = 0;                      // the bytes no rule reads
};

struct Collection {
    std::vector<uint8_t> file;
    std::vector<int> headerPages;  // table order
    int startup = 0;

    int Projects() const { return static_cast<int>(headerPages.size()); }
    int Pages() const;
    // A page's 256 data bytes, or its whole record.
    std::vector<uint8_t> Data(int page) const;
    size_t RecordAt(int page) const;
    // The project's page count and its configuration's page references.
    uint32_t Count(int project) const;
    std::array<uint16_t, 3> References(int project) const;
    // After a change to a record: its checksum good again.
    void Reseal(int page);
    void SetCount(int project, uint32_t count);
    void SetEntry(int index, uint16_t first, uint16_t second);
};

Collection Build(const Plan& plan);

// Plans of `minProjects` to `maxProjects` projects in at most `maxPages` pages.
rc::Gen<Plan> GenPlan(int minProjects, int maxProjects, int maxPages, uint8_t programmerType);
rc::Gen<Collection> GenValid(int maxProjects, int maxPages, uint8_t programmerType);

// The rules one invalid collection breaks.
enum class Rule {
    Size,              // the body is no whole number of records
    Checksum,          // a record's checksum
    EntryWords,        // an entry's second word neither 0 nor its first
    NoProjects,        // the table ends at its first entry
    OldTool,           // a project built by a tool older than 2.1
    CountBelowThree,   // a project of fewer pages than its three records
    EntryOnTable,      // an entry naming page 0
    EntryPastFile,     // an entry naming a page the file does not hold
    RunsPastFile,      // a project whose pages run past the file
    Overlap,           // a project whose pages run into another's
    SamePageTwice,     // two entries naming one page
    PagesOfNoProject,  // pages between or behind the projects
    StartupBeyond,     // a start-up project the collection does not hold
    ConfigChecksum,    // a configuration's own checksum (its record's good)
    TooLarge,          // more pages than the programmers' flash holds
};
inline constexpr int RuleCount = 15;

struct Invalid {
    Collection collection;
    Rule rule;
    // A text the refusal holds: it names the rule broken.
    QString reason;
};

const char* NameOf(Rule rule);
// Invalid collections of the rules that a file alone shows (all but
// TooLarge, which needs the programmer's flash size: `flashPages` pages).
rc::Gen<Invalid> GenInvalid(int maxProjects, int maxPages, uint8_t programmerType, int flashPages = 0);

}  // namespace collectiongen
