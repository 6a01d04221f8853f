// process allocates nothing; models build on several threads at once; a slimmable WaveNet
// changes size while another thread plays it.

#include "NamTestSupport.h"

#include "nam/ModelFactory.h"
#include "nam/SlimmableModel.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using nlohmann::json;

// Arrays are chained by the caller: in the first document below, the second array's input of 4
// matches the first one's channels, and its 3 channels match the first one's head output.
json waveNetArray (int input, int channels, int head, bool gated)
{
    return { { "input_size", input }, { "condition_size", 1 }, { "channels", channels }, { "kernel_sizes", { 3, 2, 3 } },
             { "dilations", { 1, 4, 16 } }, { "activation", "Tanh" }, { "gating_mode", gated ? "gated" : "none" },
             { "head", { { "out_channels", head }, { "kernel_size", 2 }, { "bias", true } } },
             { "activation_post_film", { { "active", true } } } };
}

// Builds a document, with the weight list sized by asking the runtime what it expects.
json withFittingWeights (json doc)
{
    // A document that loads as it stands is returned unchanged. Otherwise the loader's error text
    // supplies the weight count.
    try
    {
        (void) nam::modelFromJson (doc);
    }
    catch (const std::exception& e)
    {
        const std::string m = e.what();
        const auto at = m.find ("expects ");
        // Errors that name no expected count are real failures and go on to the caller.
        if (at == std::string::npos)
            throw;
        // Skips the 8 characters of "expects " including its space; stoul then reads digits up to
        // the first other character. Rewording the loader's message breaks every document built
        // here.
        const auto count = std::stoul (m.substr (at + 8));
        doc["weights"] = namtest::randomValues (count, 77, 0.3f);
    }
    return doc;
}

// The order is part of the contract: the container at the end picks entries 3 and 0 by index, and
// the size-changing test takes entry 5. Add new kinds at the end.
std::vector<json> modelsOfEveryKind()
{
    std::vector<json> docs;
    docs.push_back (withFittingWeights (namtest::document (
        "WaveNet", { { "layers", { waveNetArray (1, 4, 3, true), waveNetArray (4, 3, 1, false) } }, { "head_scale", 0.1 } }, {}, "0.7.0")));
    // A copy of the first document with its weights already filled in, so that only the outer
    // model's weights still need fitting.
    auto cond = docs.back();
    docs.push_back (withFittingWeights (namtest::document (
        "WaveNet", { { "layers", { waveNetArray (1, 4, 1, false) } }, { "head_scale", 0.1 }, { "condition_dsp", cond },
                     { "head", { { "channels", 2 }, { "out_channels", 1 }, { "kernel_sizes", { 2, 1 } }, { "activation", "SiLU" } } } },
        {}, "0.7.0")));
    docs.push_back (withFittingWeights (namtest::document ("LSTM", { { "input_size", 1 }, { "hidden_size", 5 }, { "num_layers", 2 } }, {})));
    docs.push_back (withFittingWeights (
        namtest::document ("ConvNet", { { "channels", 5 }, { "dilations", { 1, 2, 8 } }, { "batchnorm", false }, { "activation", "Hardtanh" } }, {})));
    docs.push_back (withFittingWeights (namtest::document ("Linear", { { "receptive_field", 700 }, { "bias", true } }, {})));
    json slimArray = waveNetArray (1, 4, 1, false);
    slimArray["head"]["kernel_size"] = 1;
    slimArray["slimmable"] = { { "method", "slice_channels_uniform" }, { "kwargs", { { "allowed_channels", { 2, 4 } } } } };
    docs.push_back (withFittingWeights (namtest::document ("WaveNet", { { "layers", { slimArray } }, { "head_scale", 0.1 } }, {}, "0.7.0")));
    // Its own weight list stays empty because both submodels, the ConvNet and the first WaveNet,
    // carry their fitted weights.
    docs.push_back ({ { "version", "0.7.0" }, { "architecture", "SlimmableContainer" }, { "weights", json::array() },
                      { "config", { { "submodels", { { { "max_value", 0.5 }, { "model", docs[3] } }, { { "max_value", 1.0 }, { "model", docs[0] } } } } } } });
    return docs;
}

TEST (Realtime, ProcessAllocatesNothing)
{
    {
        // Proves first that the counter notices an allocation, since a counter that never counts
        // would let the zero check below pass.
        qdtest::AllocationScope scope;
        void* volatile p = ::operator new (16); // the counter must see this; not elided like new-expressions
        ::operator delete (p);
        EXPECT_GT (scope.count(), 0);
    }
    const auto input = namtest::testSignal (4096, 5);
    for (const auto& doc : modelsOfEveryKind())
    {
        SCOPED_TRACE (doc["architecture"].get<std::string>());
        auto model = nam::modelFromJson (doc);
        auto* slim = dynamic_cast<nam::SlimmableModel*> (model.get());
        model->Reset (48000.0, 512);
        // Called before the counting scope opens, so only the swap inside process is measured and
        // not the work of this call.
        if (slim != nullptr)
            slim->setSlimmableSize (0.0); // swapped in by the next process call
        std::vector<float> out (input.size());
        // Opened after the output vector exists, so that the vector's own allocation is not
        // counted.
        qdtest::AllocationScope scope;
        for (const int block : { 512, 1, 37, 300 }) // and one block longer than the Reset size
        {
            const float* in = input.data();
            float* o = out.data();
            model->process (&in, &o, block);
        }
        const float* in = input.data();
        float* o = out.data();
        model->process (&in, &o, 2000);
        EXPECT_EQ (scope.count(), 0);
    }
}

// Models of every kind built and run on four threads at once give the same samples as one
// built alone (run this under ThreadSanitizer, too).
TEST (Realtime, FourThreadsBuildModelsAtOnce)
{
    auto docs = modelsOfEveryKind();
    if (const auto folder = namtest::sharedNamFolder())
        for (const char* f : { "wavenet_a1_standard.nam", "A2.nam", "lstm.nam" })
            docs.push_back (namtest::readJson (*folder / f));
    const auto input = namtest::testSignal (1500, 9);
    // The threads share the documents and input through references and only read them, while each
    // call builds its own models.
    auto runAll = [&] {
        std::vector<std::vector<float>> outs;
        for (const auto& d : docs)
        {
            auto m = nam::modelFromJson (d);
            m->setPrewarmOnReset (false);
            m->Reset (48000.0, 256);
            outs.push_back (namtest::render (*m, input, 256));
        }
        return outs;
    };
    const auto expected = runAll();
    // Sized before any thread starts: each thread holds a reference to its own element, so the
    // vector must not grow afterwards.
    std::vector<std::vector<std::vector<float>>> results (4);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back ([&r, &runAll] { r = runAll(); });
    for (auto& t : threads)
        t.join();
    // Compares the floats exactly, with no tolerance, so any state shared between models that
    // alters one sample fails here.
    for (const auto& r : results)
        EXPECT_EQ (r, expected);
}

TEST (Realtime, SlimmableWaveNetChangesSizeWhilePlaying)
{
    const auto docs = modelsOfEveryKind();
    const auto& doc = docs[5];
    auto model = nam::modelFromJson (doc);
    auto* slim = dynamic_cast<nam::SlimmableModel*> (model.get());
    // A fatal assertion returns from the test, so it has to come before the audio thread starts;
    // destroying a std::thread that is still joinable ends the program.
    ASSERT_NE (slim, nullptr);
    model->Reset (48000.0, 64);

    // What each size alone produces from a fresh Reset.
    const auto input = namtest::testSignal (64, 3);
    // Uses a separate model at the given size, with the same Reset and block length as the final
    // render, so the two can be compared exactly.
    auto reference = [&] (double size) {
        auto m = nam::modelFromJson (doc);
        dynamic_cast<nam::SlimmableModel&> (*m).setSlimmableSize (size);
        m->Reset (48000.0, 64);
        return namtest::render (*m, input, 64);
    };

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    std::thread audio ([&] {
        std::vector<float> out (64);
        while (! stop.load())
        {
            const float* in = input.data();
            float* o = out.data();
            model->process (&in, &o, 64);
            blocks.fetch_add (1);
        }
    });
    // Sizes alternate while the other thread is inside process, and the last pass (i = 39) sets
    // 1.0.
    for (int i = 0; i < 40; ++i)
        slim->setSlimmableSize (i % 2 == 0 ? 0.0 : 1.0);
    // One block may already be under way when the count is read, so waiting for three more means
    // at least two began after the last size change.
    const long seen = blocks.load();
    while (blocks.load() < seen + 3)
        std::this_thread::yield();
    stop.store (true);
    // Joined before the model is touched again, because Reset and render below must not overlap a
    // running process call.
    audio.join();

    // The last size set (1.0) is the one playing, freshly reset when it was built.
    slim->setSlimmableSize (0.0);
    // Clears what the blocks played above left in the model, following the same order as the
    // reference: size first, then Reset.
    model->Reset (48000.0, 64);
    EXPECT_EQ (namtest::render (*model, input, 64), reference (0.0));
}
} // namespace
