#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace studydb {

// The copy numbers of the library's series folders, kept in memory so that finding the newest
// copy of an object costs no look at the disk: a folder is listed once, when it is first used,
// and kept up to date by every placing, filing and removal of a copy, which go through its
// holder. A deletion, a restart and a move of the library have it listed again. A folder's
// holder also orders what is done to its copies: placings into one folder are numbered in the
// order they happen, and placings into other folders go on beside them.
class SeriesCopies {
    struct Folder;
    struct Registry;

public:
    // Holds one series folder (absolute, ending in "/") from its making to its end.
    class Held {
    public:
        explicit Held(const std::string& folder);
        ~Held();
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

        // The numbers of the copies of `name` the folder holds, in ascending order.
        const std::vector<int>& numbers(const std::string& name);
        // The newest copy of name; empty when the folder holds none.
        std::string newest(const std::string& name);
        // Moves source into the folder after the newest copy of name: the name it took, or empty
        // with error set (DcmFilePlacer::placeAfter). A copy the numbers did not know of has the
        // folder listed again, once.
        std::string place(const std::string& source, const std::string& name,
                          std::error_code& error);
        // A file of the folder came (a copy renamed into its image's place) or went.
        void added(const std::string& file);
        void removed(const std::string& file);
        // What is on disk may differ from the numbers: listed again now.
        void relist();

    private:
        void list();

        std::shared_ptr<Folder> folder_;
        std::unique_lock<std::mutex> lock_;
    };

    // The files of a series folder changed behind its holder (a deletion set some aside): listed
    // again when next held.
    static void changed(const std::string& folder);
    // A library opened (again) at root: nothing known of its folders before holds.
    static void forget(const std::string& root);
    // How many folders were listed since the process began: a test's check that the numbers are
    // kept and not looked up anew.
    static unsigned long listings();

private:
    static Registry& registry();
    // The folder's record, made when `make` says so; null otherwise when there is none.
    static std::shared_ptr<Folder> find(const std::string& folder, bool make);
};

}  // namespace studydb
