// The library's content is its compiled resources (translation catalogues);
// this unit only gives the static library an object of its own.
namespace velmora {
int resourcesLinked = 1;
}
