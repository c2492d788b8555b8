// Builds and inspects ".arz" record databases.
//   arztool build <out.arz> <folder> [--uncompressed] [--no-checksum]
//       every "*.dbr" text record under the folder, named by its path inside it
//   arztool info <file.arz>...      merged record count, string count and checksums
//   arztool list <file.arz>...      every record of the merged files: name, type, sizes
//   arztool dump <record> <file.arz>...   the record in text form
#include "io/binaryreader.h"
#include "io/databasearchive.h"
#include "io/loadtablebinary.h"
#include "lib/databasewriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// Builds a record database from a folder of text records, or loads one or more databases and
// prints what they hold. Build checks its options, collects and sorts the files, and feeds them to
// a DatabaseWriter that writes once at the end. Info, List and Dump share LoadAll, which merges
// the named files into a single DatabaseArchive before anything is printed. Commands return 0 on
// success and 1 when reading, loading or writing fails.
int Usage()
{
    std::fprintf(stderr, "usage: arztool build <out.arz> <folder> [--uncompressed] [--no-checksum]\n"
                         "       arztool info <file.arz>...\n"
                         "       arztool list <file.arz>...\n"
                         "       arztool dump <record> <file.arz>...\n");
    return 2;
}

// Replaces the content of out with the file's bytes, unchanged by any newline translation. An
// empty file gives true and an empty string; when the file cannot be opened, out is left as it
// was.
bool ReadFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Options follow the two paths, from argv[4] on. They are all checked before the folder is read,
// so an unknown one ends in the usage text with nothing written.
int Build(int argc, char** argv)
{
    if (argc < 4)
    {
        return Usage();
    }
    const std::string out = argv[2];
    const std::filesystem::path folder = argv[3];
    GAME::DatabaseWriter writer;
    for (int i = 4; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--uncompressed") == 0)
        {
            writer.SetCompressed(false);
        }
        else if (std::strcmp(argv[i], "--no-checksum") == 0)
        {
            writer.SetChecksum(false);
        }
        else
        {
            return Usage();
        }
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
    {
        std::fprintf(stderr, "arztool: %s is not a folder\n", folder.c_str());
        return 1;
    }
    std::vector<std::filesystem::path> files;
    for (std::filesystem::recursive_directory_iterator item(folder, error), end; !error && item != end;
         item.increment(error))
    {
        std::string extension = item->path().extension().string();
        // Lower-cased for the comparison, so a file ending in ".DBR" is taken as well.
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (item->is_regular_file(error) && extension == ".dbr")
        {
            files.push_back(item->path());
        }
    }
    if (error)
    {
        std::fprintf(stderr, "arztool: cannot read %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    // The same folder always gives the same file.
    std::sort(files.begin(), files.end());
    for (const auto& file : files)
    {
        std::string text;
        // One file that cannot be opened ends the build before WriteFile is reached, so no
        // database lacking that record is written.
        if (!ReadFile(file.string(), text))
        {
            std::fprintf(stderr, "arztool: cannot read %s\n", file.c_str());
            return 1;
        }
        // The folder's own name is not part of the record name: with folder "db", the file
        // "db/records/a.dbr" becomes "records/a.dbr".
        const std::string name = std::filesystem::relative(file, folder, error).generic_string();
        if (error)
        {
            std::fprintf(stderr, "arztool: cannot name %s in %s: %s\n", file.c_str(), folder.c_str(),
                         error.message().c_str());
            return 1;
        }
        writer.AddTextRecord(name, text);
    }
    if (!writer.WriteFile(out))
    {
        std::fprintf(stderr, "arztool: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s: %zu records\n", out.c_str(), writer.GetRecordCount());
    return 0;
}

// Loads argv[first] and all that follow into the one archive, in command-line order, and stops at
// the first that fails. With no file named it prints the usage text and returns false, so info and
// list then exit with 1, not with the 2 that Usage returns.
bool LoadAll(GAME::DatabaseArchive& archive, int first, int argc, char** argv)
{
    if (first >= argc)
    {
        Usage();
        return false;
    }
    for (int i = first; i < argc; ++i)
    {
        std::string bytes;
        if (!ReadFile(argv[i], bytes))
        {
            std::fprintf(stderr, "arztool: cannot read %s\n", argv[i]);
            return false;
        }
        if (!archive.Load(bytes.data(), bytes.size(), argv[i]))
        {
            std::fprintf(stderr, "arztool: %s was refused\n", argv[i]);
            return false;
        }
    }
    return true;
}

int Info(int argc, char** argv)
{
    GAME::DatabaseArchive archive;
    if (!LoadAll(archive, 2, argc, argv))
    {
        return 1;
    }
    std::printf("files %u\nrecords %u\nstrings %u\ncompressed %s\n", archive.GetFileCount(),
                archive.GetRecordCount(), archive.GetStringTable().GetCount(),
                archive.IsCompressed() ? "yes" : "no");
    std::printf("checksums %08x %08x %08x %08x\n", archive.GetChecksum(0), archive.GetChecksum(1),
                archive.GetChecksum(2), archive.GetChecksum(3));
    return 0;
}

int List(int argc, char** argv)
{
    GAME::DatabaseArchive archive;
    if (!LoadAll(archive, 2, argc, argv))
    {
        return 1;
    }
    mem::vector<int> names;
    archive.GetRecordNames(names);
    // Pairs each name's text with its string index: the text is for sorting and printing, the
    // index for looking up the entry afterwards.
    std::vector<std::pair<std::string, int>> sorted;
    for (const int name : names)
    {
        const char* text = archive.GetString(name);
        // A std::string must not be made from a null pointer, so a missing text becomes an empty
        // one.
        sorted.emplace_back(text == nullptr ? "" : text, name);
    }
    // Pairs compare by text first and by index where texts are equal, so the order is fully
    // determined.
    std::sort(sorted.begin(), sorted.end());
    for (const auto& [text, name] : sorted)
    {
        // Relies on every index from GetRecordNames having an entry in the same archive.
        const auto* entry = archive.GetRecordEntry(name);
        std::printf("%s\t%s\t%u\t%u\n", text.c_str(), entry->typeName.c_str(), entry->storedSize,
                    entry->realSize);
    }
    return 0;
}

int Dump(int argc, char** argv)
{
    if (argc < 4)
    {
        return Usage();
    }
    GAME::DatabaseArchive archive;
    // Files start at argv[3] here, because argv[2] is the record's name.
    if (!LoadAll(archive, 3, argc, argv))
    {
        return 1;
    }
    std::string name = argv[2];
    for (char& c : name)
    {
        // Turns "Records\Zones\A.DBR" into "records/zones/a.dbr" before the lookup. The cast to
        // unsigned char matters because tolower is undefined for negative values other than EOF.
        c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const void* body = nullptr;
    uint32_t size = 0;
    // The index is passed on unchecked, so a name the string table does not know has to be turned
    // down by GetRecord.
    if (!archive.GetRecord(archive.FindStringIndex(name.c_str()), body, size))
    {
        std::fprintf(stderr, "arztool: no record %s\n", name.c_str());
        return 1;
    }
    GAME::BinaryReader reader(body, size);
    // The table is given the archive's address, so keep the archive in scope until Serialize has
    // run.
    GAME::LoadTableBinary table(&archive);
    table.Deserialize(reader);
    table.Serialize(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Guards the line below: without a command argv[1] is null, which a std::string cannot be
    // built from.
    if (argc < 2)
    {
        return Usage();
    }
    const std::string command = argv[1];
    if (command == "build")
    {
        // The commands get the whole argument list, so their indexes count the program and command
        // names, and the first argument of their own is argv[2].
        return Build(argc, argv);
    }
    if (command == "info")
    {
        return Info(argc, argv);
    }
    if (command == "list")
    {
        return List(argc, argv);
    }
    if (command == "dump")
    {
        return Dump(argc, argv);
    }
    return Usage();
}
