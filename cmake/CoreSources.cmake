# The sources of libtilmar, room by room. scripts/build-r-package copies the
# same rooms into the R package. The tilmar program's engine and model are
# not among them (cmake/IcmSources.cmake).
set(TILMAR_CORE_SOURCES
  # text: numbers as text, padded fields, the output layout and its tables, progress lines
  text/Progress.cpp
  text/Json.cpp
  text/TextFormat.cpp
  text/OutputTables.cpp
  # sample: the record, the readers, the checks and the reduction
  sample/DecimalNumber.cpp
  sample/ParallelTasks.cpp
  sample/RadixSort.cpp
  sample/Observations.cpp
  sample/Reduction.cpp
  sample/SampleReader.cpp
  sample/TableReader.cpp
  # exact: the mixture form and the certified Newton solver
  exact/AalenJohansen.cpp
  exact/ActiveSetNewton.cpp
  exact/Certificate.cpp
  exact/BoundedQuadratic.cpp
  exact/MixtureProblem.cpp
  exact/ProjectedConjugateGradient.cpp
  exact/SupportHessian.cpp
  exact/Resampling.cpp
  exact/ScoreStatistic.cpp
  exact/ThreadPool.cpp
  # api: the public interface, include/tilmar/
  api/SolverOptions.cpp
  api/Estimate.cpp
  api/Bootstrap.cpp
  api/Interval.cpp
  api/Compare.cpp
  api/Summary.cpp
  api/CApi.cpp
  api/ClosedForm.cpp
)
list(TRANSFORM TILMAR_CORE_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/../)
