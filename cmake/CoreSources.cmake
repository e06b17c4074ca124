# The sources of libtilmar, room by room. scripts/build-r-package copies the
# same rooms into the R package.
set(TILMAR_CORE_SOURCES
  # text: numbers as text, padded fields, the output layout, progress lines
  text/Progress.cpp
  text/Json.cpp
  text/TextFormat.cpp
  # sample: the record, the readers, the checks and the reduction
  sample/DecimalNumber.cpp
  sample/ParallelTasks.cpp
  sample/RadixSort.cpp
  sample/Observations.cpp
  sample/Reduction.cpp
  sample/SampleReader.cpp
  sample/TableReader.cpp
  # engine: the iterative convex minorant algorithm
  engine/CICMSolver.cpp
  engine/FenchelOptimality.cpp
  engine/GreatestConvexMinorant.cpp
  engine/IterationDriver.cpp
  engine/LineSearch.cpp
  engine/Reports.cpp
  engine/SolutionListing.cpp
  # model: the competing-risks model of the engine
  model/CCRICsolver.cpp
  model/Derivatives.cpp
  model/Likelihood.cpp
  model/SetSample.cpp
  model/TablesReport.cpp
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
  api/ArcsineScale.cpp
  api/Compare.cpp
  api/Summary.cpp
  api/CApi.cpp
  api/ClosedForm.cpp
)
list(TRANSFORM TILMAR_CORE_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/../)
