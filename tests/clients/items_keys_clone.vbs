' Items, Keys and Clone from VBScript, on both classes and through IKestrow_VB5. (The script host
' reads the elements of arrays of Value only; arrays of String are checked by their type here
' and element by element by the early-binding client.)
Option Explicit
' The checks, Finish and the error numbers come from prelude.vbs, which scripts/client-test
' puts here.

Const ArrayOfValues = 8204   ' vbArray + vbVariant
Const ArrayOfStrings = 8200  ' vbArray + vbString

Dim g, c, s, a, k, v5, cl, n
Set g = CreateObject("Kestrow.GCasts")

' An empty collection gives a null array: an array without bounds.
Set c = CreateObject("Kestrow.CKestrow")
a = c.Items
Check "empty Items is an array of Values", IsArray(a) And VarType(a) = ArrayOfValues
On Error Resume Next
n = UBound(a)
Check "empty Items has no bounds", Err.Number <> 0
Err.Clear
On Error GoTo 0
Check "empty Keys is an array of Strings", VarType(c.Keys) = ArrayOfStrings
Set v5 = g.IKestrow_VB5(c)
Check "empty Items in a Value", VarType(v5.Items) = ArrayOfValues And VarType(v5.Keys) = ArrayOfStrings

' Collection order, whatever EnumDirection says; bounds 1 to Count.
c.Add "one", "A"
c.Add 2
c.Add "three", "C"
c.Move "C", 1
c.EnumDirection = 1
a = c.Items
Check "Items bounds", LBound(a) = 1 And UBound(a) = 3
Check "Items in collection order", a(1) = "three" And a(2) = "one" And a(3) = 2 And VarType(a(3)) = vbInteger
a = v5.Items
Check "IKestrow_VB5 Items", VarType(a) = ArrayOfValues And UBound(a) = 3 And a(1) = "three"
Check "Keys", VarType(c.Keys) = ArrayOfStrings And VarType(v5.Keys) = ArrayOfStrings

' The string collection's own Items are Strings, also inside a Value; its general view's are Values.
Set s = CreateObject("Kestrow.CCollectionString")
s.Add "x", "kx"
s.Add "y"
Check "string Items", VarType(s.Items) = ArrayOfStrings And VarType(g.IKestrow_VB5(s).Items) = ArrayOfStrings
a = g.CKestrow(s).Items
Check "general view Items", VarType(a) = ArrayOfValues And UBound(a) = 2 And a(1) = "x" And a(2) = "y"

' Clone: a new collection of the same class, with the same items, keys, tags and settings.
c.Tag("A") = "tag"
g.IKestrowSettings(c).ItemChunkSize = 7
Set cl = c.Clone
Check "clone items", cl.Count = 3 And cl(1) = "three" And cl("a") = "one" And cl.Tag("A") = "tag" And cl.Key(3) = ""
Check "clone settings", cl.EnumDirection = 1 And g.IKestrowSettings(cl).ItemChunkSize = 7
cl.Remove "A"
cl(1) = "changed"
Check "source unchanged", c.Count = 3 And c(1) = "three"
c.Clear
Check "clone unchanged", cl.Count = 2
Set cl = s.Clone
Check "string clone", cl.Count = 2 And cl("KX") = "x"
Set cl = g.CKestrow(s).Clone
Check "clone through the general view", cl.Count = 2 And VarType(cl(1)) = vbString And g.CCollectionString(cl).Count = 2

Finish
