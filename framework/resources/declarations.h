#pragma once

// Forward declarations and shared pointer aliases of the resource layer.
#include <framework/stdext/shared_object.h>
#include <vector>

class ResourceManager;
class FileStream;
class BinaryTree;
class OutputBinaryTree;

using FileStreamPtr = stdext::shared_object_ptr<FileStream>;
using BinaryTreePtr = stdext::shared_object_ptr<BinaryTree>;
using OutputBinaryTreePtr = stdext::shared_object_ptr<OutputBinaryTree>;
using BinaryTreeVec = std::vector<BinaryTreePtr>;
