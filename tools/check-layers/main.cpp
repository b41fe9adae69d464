// check-layers: every file may include the headers of its own folder and of
// the folders below it, never of one above it. The order is the one of the
// README's layout section, from the foundation up; folders named on one line
// share a layer.
//
//   check-layers ROOT [--include DIR]...
//
// ROOT is the source tree; each DIR (relative to ROOT) is searched for an
// include after the including file's folder and ROOT, as the build does.
// Prints one line per upward include and exits 1 when there is one, 0 when
// there is none, 2 when the layers cannot be read.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Layer {
    std::string folder;  // relative to the root, ending in '/'
    int rank = 0;
};

std::vector<std::string> wordsOf(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The folders of the README's "## Layout" section: its indented lines that
// start with a folder ("name/"); the others continue a description.
std::vector<Layer> readLayers(const fs::path& readme, std::string& error)
{
    std::ifstream in(readme);
    if (!in) {
        error = "cannot read " + readme.string();
        return {};
    }
    std::vector<Layer> layers;
    bool inside = false;
    int rank = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("## ")) {
            inside = line == "## Layout";
            continue;
        }
        if (!inside || !line.starts_with("    "))
            continue;
        bool any = false;
        for (const std::string& word : wordsOf(line)) {
            if (!word.ends_with('/'))
                break;
            layers.push_back({word, rank});
            any = true;
        }
        if (any)
            ++rank;
    }
    if (layers.empty())
        error = readme.string() + " lists no folders in its \"## Layout\" section";
    return layers;
}

// The layer a file belongs to: the longest listed folder it lies in.
std::optional<Layer> layerOf(const std::string& path, const std::vector<Layer>& layers)
{
    std::optional<Layer> found;
    for (const Layer& layer : layers)
        if (path.starts_with(layer.folder) && (!found || layer.folder.size() > found->folder.size()))
            found = layer;
    return found;
}

// The quoted name of an #include line, or nothing.
std::optional<std::string> includedName(const std::string& line)
{
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#')
        return std::nullopt;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0)
        return std::nullopt;
    const size_t open = line.find('"', at + 7);
    const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos)
        return std::nullopt;
    return line.substr(open + 1, close - open - 1);
}

bool isSource(const fs::path& path)
{
    const std::string extension = path.extension().string();
    return extension == ".h" || extension == ".hpp" || extension == ".c" || extension == ".cpp";
}

// Build trees, version control and other hidden folders hold no sources of ours.
bool skipped(const fs::path& folder)
{
    const std::string name = folder.filename().string();
    return name.starts_with('.') || name == "build" || name.starts_with("build-");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: check-layers ROOT [--include DIR]...\n";
        return 2;
    }
    const fs::path root = argv[1];
    std::vector<fs::path> searched = {root};
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--include" && i + 1 < argc) {
            searched.push_back(root / argv[++i]);
        } else {
            std::cerr << "check-layers: unknown argument '" << argv[i] << "'\n";
            return 2;
        }
    }
    std::string error;
    const std::vector<Layer> layers = readLayers(root / "README.md", error);
    if (layers.empty()) {
        std::cerr << "check-layers: " << error << '\n';
        return 2;
    }

    std::vector<fs::path> files;
    std::error_code failure;
    for (auto it = fs::recursive_directory_iterator(root, failure); !failure && it != fs::recursive_directory_iterator();
         it.increment(failure)) {
        if (it->is_directory() && skipped(it->path()))
            it.disable_recursion_pending();
        else if (it->is_regular_file() && isSource(it->path()))
            files.push_back(it->path());
    }
    if (failure) {
        std::cerr << "check-layers: cannot read " << root.string() << ": " << failure.message() << '\n';
        return 2;
    }
    std::sort(files.begin(), files.end());

    int upward = 0;
    for (const fs::path& file : files) {
        const std::string path = fs::relative(file, root).generic_string();
        const std::optional<Layer> own = layerOf(path, layers);
        if (!own)
            continue;
        std::ifstream in(file);
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            const std::optional<std::string> name = includedName(line);
            if (!name)
                continue;
            // Found where the compiler finds it: beside the file first, then on the search path.
            std::vector<fs::path> candidates = {file.parent_path() / *name};
            for (const fs::path& folder : searched)
                candidates.push_back(folder / *name);
            const auto found = std::find_if(candidates.begin(), candidates.end(),
                                            [](const fs::path& candidate) { return fs::is_regular_file(candidate); });
            if (found == candidates.end())
                continue;  // a system or third-party header
            const std::string target = fs::relative(fs::weakly_canonical(*found), fs::weakly_canonical(root))
                                           .generic_string();
            const std::optional<Layer> theirs = layerOf(target, layers);
            if (!theirs || theirs->rank <= own->rank)
                continue;
            std::cout << path << ':' << number << ": includes " << target << ", a header of " << theirs->folder
                      << ", which is above " << own->folder << '\n';
            ++upward;
        }
    }
    if (upward > 0) {
        std::cout << upward << (upward == 1 ? " include goes" : " includes go")
                  << " upwards; the layers are the README's layout section, from the foundation up\n";
        return 1;
    }
    return 0;
}
