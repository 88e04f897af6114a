/*
 * Builds the front-end records and reads chord models from a binary image or from a text file,
 * checking every count and number before anything is kept. Both readers parse each mixture's
 * weights, means and variances and check them with mixtureProblem. They call
 * GaussianComponent::finish on every component before GaussianMixtureDiagonal::finish, because the
 * mixture's packed tables copy the components' inverse variances and normalisers. In the binary
 * image, the record read first decides how many sets follow, and readBinarySet parses each set
 * through one StreamReader whose failure carries over from set to set. LoadBinaryModels writes
 * into its outputs only after all sets have been read.
 */
#include "analysis/chords/ChordModels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <istream>
#include <set>

namespace
{
template <typename T> void put(ChordModelRecord& record, size_t offset, T value)
{
    std::memcpy(record.data() + offset, &value, sizeof(T));
}

// Frequency of a note number: 440 Hz at 69, twelve notes per octave.
float noteFrequency(int note)
{
    // Note 24 gives 440 * 2^(2 - 5.75), about 32.7 Hz; note 81 gives 880 Hz.
    return static_cast<float>(440.0 * std::exp2(note / 12.0 - 5.75));
}

// Both public record makers share these values, and builtIn only switches the fields written with
// a conditional. Every field not written here stays zero from the value-initialised array.
ChordModelRecord makeRecord(bool builtIn)
{
    ChordModelRecord r {};
    r[0] = 1;
    put<int32_t>(r, 4, 11025);
    put<int32_t>(r, 8, 4096);
    put<double>(r, 16, 100.0);
    put<double>(r, 24, 1600.0);
    put<int32_t>(r, 36, 11025);
    put<int32_t>(r, 40, 1024);
    put<float>(r, 44, noteFrequency(24));
    put<float>(r, 48, noteFrequency(builtIn ? 108 : 120));
    put<int32_t>(r, 52, 60);
    put<int32_t>(r, 56, 1000);
    put<int32_t>(r, 60, 2);
    put<int32_t>(r, 68, 1);
    put<float>(r, 72, 0.0001f);
    put<int32_t>(r, 76, 2);
    put<int32_t>(r, 80, builtIn ? 5 : 1);
    const double weights[9] = { 0.8, 1.0, 1.2, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 };
    for (size_t j = 0; j < 9; ++j)
        put<double>(r, 88 + 8 * j, weights[j]);
    r[169] = 1;
    r[171] = 1;
    put<int32_t>(r, 172, builtIn ? 0 : 90);
    put<float>(r, 176, builtIn ? 1.0f : 0.7f);
    r[180] = builtIn ? 0 : 1;
    r[182] = builtIn ? 1 : 0;
    return r;
}

// Reads little-endian values and remembers whether the stream ran short.
class StreamReader
{
public:
    explicit StreamReader(std::istream& stream)
        : m_stream(stream)
    {
    }

    // A failed read is sticky: every later call returns false without touching the stream.
    bool bytes(void* out, size_t count)
    {
        if (!m_ok)
            return false;
        m_stream.read(static_cast<char*>(out), static_cast<std::streamsize>(count));
        // gcount is the number of bytes actually delivered, so a partial read also counts as a
        // failure.
        m_ok = m_stream.gcount() == static_cast<std::streamsize>(count);
        return m_ok;
    }

    template <typename T> bool value(T& out) { return bytes(&out, sizeof(T)); }

    // The vector is resized before the read, so after a short read it still has count elements,
    // not all of them from the stream. A count of zero returns true without reading, even after an
    // earlier failure.
    bool doubles(std::vector<double>& out, size_t count)
    {
        out.resize(count);
        return count == 0 || bytes(out.data(), count * sizeof(double));
    }

    bool ok() const { return m_ok; }

private:
    std::istream& m_stream;
    bool m_ok = true;
};

void error(const std::string& message)
{
    std::cout << "ERROR: " << message << std::endl;
}

bool allFinite(const std::vector<double>& values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// What is wrong with one mixture's numbers, empty when they are usable.
std::string mixtureProblem(const GaussianMixtureDiagonal& m)
{
    if (m.componentCount < 1 || m.componentCount > GaussianMixtureDiagonal::maxComponents)
        return "a mixture with " + std::to_string(m.componentCount) + " components";
    if (!allFinite(m.weights) || std::any_of(m.weights.begin(), m.weights.end(), [](double w) { return w < 0.0; }))
        return "a mixture weight that is negative or not a number";
    for (const auto& c : m.components)
    {
        // Every component must match the first one, whose dimension
        // GaussianMixtureDiagonal::finish uses to lay out its tables.
        if (c.dimension != m.components.front().dimension)
            return "components of different dimensions in one mixture";
        // A variance of zero is refused here because finish would turn it into an infinite inverse
        // variance.
        if (!allFinite(c.mean) || !allFinite(c.variance)
            || std::any_of(c.variance.begin(), c.variance.end(), [](double v) { return !(v > 0.0); }))
            return "a component whose mean or variance is not a usable number";
    }
    return {};
}

bool dimensionInRange(int32_t d)
{
    return d >= 1 && d <= ChordModelLimits::maxDimension;
}

// read means the set is complete. emptyEntry means the header or a tag was wrong; an error was
// printed and the output pointer was left untouched. refused means either a short stream (problem
// empty) or an out-of-bounds or unusable number (problem set).
enum class SetResult
{
    read,
    emptyEntry,
    refused
};

SetResult readBinarySet(StreamReader& in, GmmModelSetPtr& out, std::string& problem)
{
    // The set is read in this order: 11 header bytes, a uint16 version, an int16 mixture count,
    // then for each mixture a 4-byte tag, a 15-byte label, int16 k, int16 flag and k weights. Each
    // of the k components follows as int16 d, d means and d variances.
    char header[11];
    if (!in.bytes(header, sizeof(header)))
        return SetResult::refused;
    if (std::memcmp(header, "GMM Models\0", sizeof(header)) != 0)
    {
        error("File is not a GMM file");
        return SetResult::emptyEntry;
    }
    uint16_t version = 0;
    if (!in.value(version))
        return SetResult::refused;
    if (version != 1)
    {
        error("GMM Model file has unrecognized file format");
        return SetResult::emptyEntry;
    }
    int16_t count = 0;
    if (!in.value(count))
        return SetResult::refused;
    if (count < 1 || count > ChordModelLimits::maxMixtures)
    {
        problem = "a model set of " + std::to_string(count) + " mixtures";
        return SetResult::refused;
    }
    auto set = std::make_shared<GmmModelSet>();
    for (int m = 0; m < count; ++m)
    {
        char tag[4];
        if (!in.bytes(tag, sizeof(tag)))
            return SetResult::refused;
        if (std::memcmp(tag, "GMM\0", sizeof(tag)) != 0)
        {
            std::cout << "ERROR: File is not a GMM file\n\nERROR: LoadBinaryModels reading Gmm\n" << std::endl;
            return SetResult::emptyEntry;
        }
        auto mixture = std::make_unique<GaussianMixtureDiagonal>();
        char label[16] = {};
        int16_t k = 0;
        int16_t flag = 0;
        // The label is read as 15 bytes into a zeroed 16-byte buffer, so it always ends in a NUL.
        // The flag is read only to move past it.
        if (!in.bytes(label, 15) || !in.value(k) || !in.value(flag))
            return SetResult::refused;
        // std::string(label) stops at the first NUL, and a label whose first byte is NUL becomes
        // "N".
        mixture->label = label[0] == '\0' ? "N" : std::string(label);
        if (k < 1 || k > GaussianMixtureDiagonal::maxComponents)
        {
            problem = "a mixture \"" + mixture->label + "\" with " + std::to_string(k) + " components";
            return SetResult::refused;
        }
        mixture->componentCount = k;
        if (!in.doubles(mixture->weights, static_cast<size_t>(k)))
            return SetResult::refused;
        mixture->components.resize(static_cast<size_t>(k));
        for (auto& c : mixture->components)
        {
            int16_t d = 0;
            if (!in.value(d))
                return SetResult::refused;
            if (!dimensionInRange(d))
            {
                problem = "a component of dimension " + std::to_string(d);
                return SetResult::refused;
            }
            c.dimension = d;
            if (!in.doubles(c.mean, static_cast<size_t>(d)) || !in.doubles(c.variance, static_cast<size_t>(d)))
                return SetResult::refused;
            c.finish();
        }
        // mixtureProblem returns an empty string for a usable mixture, so problem is empty after a
        // set that reads fully.
        problem = mixtureProblem(*mixture);
        if (!problem.empty())
            return SetResult::refused;
        mixture->finish();
        set->push_back(std::move(mixture));
    }
    // out is assigned only here, so the emptyEntry returns leave it as the caller passed it.
    out = std::move(set);
    return SetResult::read;
}

} // namespace

ChordModelRecord defaultChordModelRecord()
{
    return makeRecord(false);
}

ChordModelRecord builtInChordModelRecord()
{
    return makeRecord(true);
}

void GaussianComponent::finish()
{
    // Variances {4, 1} give inverse variances {0.25, 1} and a normaliser of 1 / sqrt(4) = 0.5.
    // paddedDimension rounds up to a multiple of 4, so 12 stays 12 and 5 becomes 8.
    inverseVariance.resize(variance.size());
    double product = 1.0;
    for (size_t d = 0; d < variance.size(); ++d)
    {
        inverseVariance[d] = 1.0 / variance[d];
        product *= variance[d];
    }
    normaliser = dimension == 0 ? 1.0 : 1.0 / std::sqrt(product);
    paddedDimension = (dimension + 3) / 4 * 4;
}

void GaussianMixtureDiagonal::finish()
{
    const int32_t d = components.empty() ? 0 : components.front().dimension;
    // gauss is (2π)^(-d/2), so each weightedNormalisers[k] = weight_k * (2π)^(-d/2) / sqrt(product
    // of variances_k), the whole factor in front of the exponential.
    const double gauss = std::pow(2.0 * M_PI, -0.5 * d);
    weightedNormalisers.resize(components.size());
    m_dimension = d;
    // Three components of dimension 12 give a stride of 4 and 48-entry mean and inverse-variance
    // tables. The fourth column is padding filled with zeros, and its normaliser of 0 makes it add
    // nothing.
    m_stride = (static_cast<int32_t>(components.size()) + 3) / 4 * 4;
    const auto stride = static_cast<size_t>(m_stride);
    m_means.assign(stride * static_cast<size_t>(d), 0.0);
    m_inverseVariances.assign(stride * static_cast<size_t>(d), 0.0);
    m_paddedNormalisers.assign(stride, 0.0);
    for (size_t k = 0; k < components.size(); ++k)
    {
        weightedNormalisers[k] = weights[k] * gauss * components[k].normaliser;
        m_paddedNormalisers[k] = weightedNormalisers[k];
        for (size_t i = 0; i < static_cast<size_t>(d); ++i)
        {
            // Element i of component k goes to i * stride + k, so the same dimension of all
            // components lies side by side.
            m_means[i * stride + k] = components[k].mean[i];
            m_inverseVariances[i * stride + k] = components[k].inverseVariance[i];
        }
    }
}

void ChordTransitionModel::setUniform(int32_t numStates, double self)
{
    // A negative count gives zero states and empty tables.
    states = std::max(numStates, 0);
    rows = cols = states;
    selfTransition = self;
    const auto n = static_cast<size_t>(states);
    // Adding floor before each log keeps a zero probability finite instead of minus infinity.
    // max(states, 1) avoids dividing by zero when there are no states.
    initial.assign(n, std::log(1.0 / std::max(states, 1) + floor));
    const double stay = std::log(self + floor);
    // With 25 states and self 0.9, each off-diagonal entry is log(0.1 / 24 + floor) and the
    // diagonal is log(0.9 + floor). With one state, the diagonal overwrites the only entry.
    const double move = std::log((states > 1 ? (1.0 - self) / (states - 1) : 0.0) + floor);
    transition.assign(n * n, move);
    for (size_t i = 0; i < n; ++i)
        transition[i * n + i] = stay;
}

ChordRecognitionModelData::ChordRecognitionModelData()
    : record(defaultChordModelRecord())
{
    // The parameters are parsed at once so that they agree with the default record before any file
    // is read.
    ChromaParams::fromRecord(record.data(), record.size(), parameters);
}

int32_t ChordRecognitionModelData::modelSetCount() const
{
    int32_t count = 0;
    std::memcpy(&count, record.data() + 80, sizeof(count));
    // Only the low 16 bits count, read as signed: a stored 0x00010005 gives 5, and a stored
    // 0x0000ffff gives -1.
    return static_cast<int16_t>(count & 0xffff);
}

bool LoadBinaryModels(std::istream& stream, ChordRecognitionModelData& data, std::vector<GmmModelSetPtr>& sets)
{
    StreamReader in(stream);
    const auto cutShort = []
    {
        error("Chord Model file is cut short");
        return false;
    };
    char magic[12];
    if (!in.bytes(magic, sizeof(magic)) || std::memcmp(magic, "ChordModels\0", sizeof(magic)) != 0)
    {
        error("File is not a Chord Model file");
        return false;
    }
    int16_t version = 0;
    if (!in.value(version))
        return cutShort();
    if (version > 2)
    {
        error("Chord Model file has unrecognized file format");
        return false;
    }
    // A version of 0 or below is accepted as holding nothing: true comes back with data and sets
    // unchanged.
    if (version <= 0)
        return true;

    // The code works on a copy, so data.record keeps its old contents if anything later fails.
    ChordModelRecord record = data.record;
    int32_t count = 0;
    // Version 2 carries up to record.size() bytes that overwrite the copy from its start, and
    // bytes past the stored length keep data.record's values. The set count is then taken from the
    // record the same way modelSetCount reads it.
    if (version == 2)
    {
        int16_t length = 0;
        if (!in.value(length))
            return cutShort();
        if (length < 0 || static_cast<size_t>(length) > record.size())
        {
            error("Chord Model file has a parameter record of " + std::to_string(length) + " bytes, more than "
                  + std::to_string(record.size()));
            return false;
        }
        if (!in.bytes(record.data(), static_cast<size_t>(length)))
            return cutShort();
        int32_t stored = 0;
        std::memcpy(&stored, record.data() + 80, sizeof(stored));
        count = static_cast<int16_t>(stored & 0xffff);
    }
    else
    {
        // Version 1 stores the set count directly and keeps the current record.
        int16_t stored = 0;
        if (!in.value(stored))
            return cutShort();
        count = stored;
    }
    ChordModelParameters parameters;
    ChromaParams::fromRecord(record.data(), record.size(), parameters);
    if (count < 1 || count > ChordModelLimits::maxModelSets)
    {
        error("Chord Model file holds " + std::to_string(count) + " model sets, not 1 to "
              + std::to_string(ChordModelLimits::maxModelSets));
        return false;
    }
    // Each pitch band needs exactly one set, so a record announcing 3 bands followed by 2 sets is
    // refused.
    if (count != parameters.numBands)
    {
        error("Chord Model file holds " + std::to_string(count) + " model sets for "
              + std::to_string(parameters.numBands) + " pitch bands");
        return false;
    }

    // Sets collect here and are appended to sets only once all have been read, so on failure sets
    // is left as it was.
    std::vector<GmmModelSetPtr> read;
    for (int j = 0; j < count; ++j)
    {
        GmmModelSetPtr set;
        std::string problem;
        switch (readBinarySet(in, set, problem))
        {
        case SetResult::read:
        // A set with a wrong header pushes a null entry, and reading goes on with the next set
        // from the current stream position.
        case SetResult::emptyEntry:
            read.push_back(std::move(set));
            break;
        case SetResult::refused:
            // An empty problem means the stream ran short rather than a count being out of bounds.
            if (problem.empty())
                return cutShort();
            error("Chord Model file holds " + problem);
            return false;
        }
    }
    data.record = record;
    data.parameters = parameters;
    sets.insert(sets.end(), read.begin(), read.end());
    return true;
}

GmmModelSetPtr readGmmTextFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
    {
        std::cout << "\nERROR: Model file not file: " << path << "\n" << std::endl;
        return nullptr;
    }
    const auto refuse = [&path](const std::string& why) -> GmmModelSetPtr
    {
        error("Model file " + path + " " + why);
        return nullptr;
    };
    std::string line;
    std::string word;
    int count = 0;
    // The first line is skipped whole, and the mixture count follows one word on the next.
    std::getline(in, line);
    if (!(in >> word >> count))
        return refuse("is cut short");
    if (count < 1 || count > ChordModelLimits::maxMixtures)
        return refuse("holds " + std::to_string(count) + " mixtures");
    auto set = std::make_shared<GmmModelSet>();
    for (int m = 0; m < count; ++m)
    {
        auto mixture = std::make_unique<GaussianMixtureDiagonal>();
        int k = 0;
        if (!(in >> word >> k))
            return refuse("is cut short");
        // A label word "chord:Am" gives "Am". A word with nothing after its colon gives an empty
        // label, which becomes "N".
        const auto colon = word.find(':');
        mixture->label = colon == std::string::npos ? word : word.substr(colon + 1);
        if (mixture->label.empty())
            mixture->label = "N";
        if (k < 1 || k > GaussianMixtureDiagonal::maxComponents)
            return refuse("holds a mixture with " + std::to_string(k) + " components");
        mixture->componentCount = k;
        mixture->weights.resize(static_cast<size_t>(k));
        for (auto& w : mixture->weights)
            if (!(in >> w))
                return refuse("is cut short");
        mixture->components.resize(static_cast<size_t>(k));
        for (auto& c : mixture->components)
        {
            int d = 0;
            // The second integer of each component is read only to move past it.
            int ignored = 0;
            if (!(in >> d >> ignored))
                return refuse("is cut short");
            if (!dimensionInRange(d))
                return refuse("holds a component of dimension " + std::to_string(d));
            c.dimension = d;
            c.mean.resize(static_cast<size_t>(d));
            c.variance.resize(static_cast<size_t>(d));
            for (auto& v : c.mean)
                if (!(in >> v))
                    return refuse("is cut short");
            for (auto& v : c.variance)
                if (!(in >> v))
                    return refuse("is cut short");
            c.finish();
        }
        const auto problem = mixtureProblem(*mixture);
        if (!problem.empty())
            return refuse("holds " + problem);
        mixture->finish();
        set->push_back(std::move(mixture));
    }
    return set;
}

std::string modelSetProblem(const GmmModelSet& set)
{
    if (set.empty())
        return "a model set without mixtures";
    std::set<std::string> labels;
    for (const auto& mixture : set)
    {
        // A null pointer or a mixture with no components would leave classification nothing to
        // evaluate.
        if (mixture == nullptr || mixture->components.empty())
            return "a mixture without components";
        // std::set::insert reports false for a label already present, which catches the repeat.
        if (!labels.insert(mixture->label).second)
            return "the mixture label \"" + mixture->label + "\" twice in one set";
    }
    return {};
}
