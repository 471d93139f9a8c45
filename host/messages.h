/* The library's own messages, kept as string resources 101 to 106 (Windows: messages.rc;
   Linux: the table in resources.cpp). Plain C preprocessor text: the resource compiler reads it. */
#ifndef KESTROW_HOST_MESSAGES_H
#define KESTROW_HOST_MESSAGES_H

#define KESTROW_MSG_101 "Item '%s1' not found in this collection"
#define KESTROW_MSG_102 "The HashSize property cannot be changed when there are items in the Collection"
#define KESTROW_MSG_103 "Unable to save collection to the file '%s1'\n\n%s2"
#define KESTROW_MSG_104 "Unable to load the collection from the file '%s1'\n\n%s2"
#define KESTROW_MSG_105 "The MatchCase property cannot be changed when there are items in the collection"
#define KESTROW_MSG_106 "Object must support IKestrowItem or be persistable"

#endif
