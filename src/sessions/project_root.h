// ProjectRoot: a stored project as session attribution sees it, its id and its root folder text as stored in
// `projects.root_path`. Lists of them keep the order of the project list (latest activity first), which decides
// ties between roots.
#pragma once

#include <string>

namespace vesk::sessions {

struct ProjectRoot {
  std::string id;
  std::string root_path;

  friend bool operator==(const ProjectRoot&, const ProjectRoot&) = default;
};

}  // namespace vesk::sessions
