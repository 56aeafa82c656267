#pragma once
// Runs one operation over many input files on several threads: as many as there are files
// and usable cores, and no more files at once than a memory budget pays for by their decoded
// size. The largest start first, so that none is left to run alone at the end.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>

namespace tarnwick::image {

struct ParallelLimits {
  std::size_t threads = 0;        // 0: the usable cores
  std::uint64_t memoryBytes = 0;  // what the files running at once may take in all; 0: no bound
};

struct ParallelFiles {
  std::size_t count = 0;
  // What file i takes in memory while it runs (see decodedCost); called for every file
  // before any starts.
  std::function<std::uint64_t(std::size_t)> cost;
  // The operation on file i; what it throws is handed to finished.
  std::function<void(std::size_t)> run;
  // Told of each file as it ends, one call at a time, with its failure or null.
  std::function<void(std::size_t, std::exception_ptr)> finished;
};

// Returns once every file has finished. A file whose cost is beyond the budget runs alone.
// While more than one file runs, the engine's own pixel loops take a share of the cores each
// (its thread limit is one setting for the process), so the files together do not ask for
// more threads than there are cores.
void runFilesInParallel(const ParallelFiles& files, ParallelLimits limits = {});

}  // namespace tarnwick::image
