<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Tinctor</name>
    <message>
        <source>Usage: %1 &lt;FDC dir&gt; &lt;tracesFile&gt; &lt;Color file out&gt; [DefaultColorsFile] [-r reviewedfile] [-m modifiedFile]</source>
        <comment>%1 is the name of the tool</comment>
        <translation>Utilisation : %1 &lt;répertoire FDC&gt; &lt;fichier de traces&gt; &lt;fichier de couleurs à créer&gt; [FichierDeCouleursParDéfaut] [-r fichierRevu] [-m fichierModifié]</translation>
    </message>
    <message>
        <source>Color read from file %1</source>
        <comment>%1 is the name of the color file</comment>
        <translation>Couleurs lues dans le fichier %1</translation>
    </message>
</context>
<context>
    <name>Cover message the Tinctor tool</name>
    <message>
        <source>%1: FDC Input Files Directory: %2
</source>
        <comment>%1 is the name of the tool, %2 the name of a directorie</comment>
        <translation>%1 : Répertoire des fichiers FDC : %2
</translation>
    </message>
    <message>
        <source>%1: Trace File: %2
</source>
        <comment>%1 is the name of the tool, %2 the name of a file</comment>
        <translation>%1 : Fichier de traces : %2
</translation>
    </message>
    <message>
        <source>%1: State and Transition Output File:  %2
</source>
        <comment>%1 is the name of the tool, %2 the name of a file</comment>
        <translation>%1 : Fichier de sortie des états et transitions :  %2
</translation>
    </message>
    <message>
        <source>%1: Loading File %2
</source>
        <comment>%1 is the name of the tool, %2 the name of a file</comment>
        <translation>%1 : Chargement du fichier %2
</translation>
    </message>
    <message>
        <source>%1: Loading Trace File %2
</source>
        <comment>%1 is the name of the tool, %2 the name of a file</comment>
        <translation>%1 : Chargement du fichier de traces %2
</translation>
    </message>
    <message>
        <source>%1: %2 reviewed methodes for %3 capsules in File %4
</source>
        <comment>%1 is the name of the tool, %2 nomber of methodes found,%3 number of capsule %4 the name of a file</comment>
        <translation>%1 : %2 méthodes revues pour %3 capsules dans le fichier %4
</translation>
    </message>
    <message>
        <source>%1: Analysing File %2 (FT %3, DC %4)
</source>
        <comment>%1 is the name of the tool, %2 the name of a file</comment>
        <translation>%1 : Analyse du fichier %2 (FT %3, DC %4)
</translation>
    </message>
    <message>
        <source>%1	Analysing Node %2
</source>
        <comment>%1 is the name of the tool, %2 the name of a part of code (function ...)</comment>
        <translation>%1	Analyse du nœud %2
</translation>
    </message>
    <message>
        <source>%1:		Level %2 : %3
</source>
        <comment>%1 is the name of the tool, %2 the name of a part of code (transition ...) %3 the rate</comment>
        <translation>%1 :		Niveau %2 : %3
</translation>
    </message>
    <message>
        <source>%1: %2 : (%3/%4)
</source>
        <comment>%1 is the name of the tool, %2 the text shown into viewer (link text), %3/%4 the rate</comment>
        <translation>%1 : %2 : (%3/%4)
</translation>
    </message>
    <message>
        <source>%1: Total Coverage (%2/%3)
</source>
        <comment>%1 is the name of the tool, %2/%3 the rate</comment>
        <translation>%1 : Couverture totale (%2/%3)
</translation>
    </message>
    <message>
        <source>%1: '%2' is modified
</source>
        <comment>%1 is the name of the tool, %2 the name of modified code</comment>
        <translation>%1 : '%2' est modifié
</translation>
    </message>
    <message>
        <source>%1: '%2' covered
</source>
        <comment>%1 is the name of the tool, %2 the name of a part of code covered (function ...)</comment>
        <translation>%1 : '%2' couvert
</translation>
    </message>
    <message>
        <source>%1: '%2' is reviewed
</source>
        <comment>%1 is the name of the tool, %2 the name of reviewed code</comment>
        <translation>%1 : '%2' est revu
</translation>
    </message>
    <message>
        <source>%1: '%2' partially covered
</source>
        <comment>%1 is the name of the tool, %2 the name part of code not covered</comment>
        <translation>%1 : '%2' partiellement couvert
</translation>
    </message>
    <message>
        <source>%1: '%2' not covered
</source>
        <comment>%1 is the name of the tool, %2 the name part of code not covered</comment>
        <translation>%1 : '%2' non couvert
</translation>
    </message>
    <message>
        <source>%1: Total covered %2/%3
</source>
        <comment>%1 is the name of the tool, %2 %3 the rate</comment>
        <translation>%1 : Total couvert %2/%3
</translation>
    </message>
</context>
<context>
    <name>Error message the Tinctor tool</name>
    <message>
        <source>%1: No FDC file found in %2 !
</source>
        <comment>%1 is the name of the tool, %2 the name of a directorie</comment>
        <translation>%1 : Aucun fichier FDC trouvé dans %2 !
</translation>
    </message>
    <message>
        <source>%1: Unable to Create %2!
</source>
        <comment>%1 is the name of the tool, %2 the name of a file</comment>
        <translation>%1 : Impossible de créer %2 !
</translation>
    </message>
    <message>
        <source>malformed color file : %1 !
</source>
        <comment>%1 is the name of a file</comment>
        <translation>fichier de couleurs mal formé : %1 !
</translation>
    </message>
    <message>
        <source>%1: Cannot open %2
</source>
        <comment>%1 is the name of the tool, %2 the name of a file</comment>
        <translation>%1 : Impossible d'ouvrir %2
</translation>
    </message>
    <message>
        <source>%1: %2 is neither an FDC file nor a trace file
</source>
        <comment>%1 is the name of the tool, %2 the name of a file</comment>
        <translation>%1 : %2 n'est ni un fichier FDC ni un fichier de traces
</translation>
    </message>
    <message>
        <source>%1: %2 was written by an instrumentor older than version 2.0a
</source>
        <comment>%1 is the name of the tool, %2 the name of a file</comment>
        <translation>%1 : %2 a été écrit par un instrumenteur antérieur à la version 2.0a
</translation>
    </message>
    <message>
        <source>%1: Unable to Write %2!
</source>
        <comment>%1 is the name of the tool, %2 the name of a file</comment>
        <translation>%1 : Impossible d'écrire %2 !
</translation>
    </message>
    <message>
        <source>%1: Unable to Read %2!
</source>
        <comment>%1 is the name of the tool, %2 the name of a file</comment>
        <translation>%1 : Impossible de lire %2 !
</translation>
    </message>
    <message>
        <source>%1: Cannot read %2
</source>
        <comment>%1 is the name of the tool, %2 the name of a file</comment>
        <translation>%1 : Impossible de lire %2
</translation>
    </message>
    <message>
        <source>%1: %2 is an input file, not overwritten!
</source>
        <comment>%1 is the name of the tool, %2 the name of a file</comment>
        <translation>%1 : %2 est un fichier d'entrée, il n'est pas écrasé !
</translation>
    </message>
</context>
<context>
    <name>Usage message the Tinctor tool</name>
    <message>
        <source>%1: %2 FDC Files Found
</source>
        <comment>%1 is the name of the tool, %2 the amount of files computed</comment>
        <translation>%1 : %2 fichiers FDC trouvés
</translation>
    </message>
</context>
<context>
    <name>Warning about the translator file load</name>
    <message>
        <source>%1: Cannot Open the translation file</source>
        <comment>%1 is the name of the tool</comment>
        <translation>%1 : Impossible d'ouvrir le fichier de traduction</translation>
    </message>
</context>
<context>
    <name>Error message for the Tinctor tool</name>
    <message>
        <source>Source file %1 appears to have changed since instrumentation time</source>
        <comment>%1 is a file name</comment>
        <translation>Le fichier source %1 semble avoir changé depuis l'instrumentation</translation>
    </message>
    <message>
        <source>Source file %1 appears to be older than the one used at instrumentation time</source>
        <comment>%1 is a file name</comment>
        <translation>Le fichier source %1 semble plus ancien que celui utilisé à l'instrumentation</translation>
    </message>
    <message>
        <source>While analyzing, %1 %2 %3</source>
        <comment>%1 %2 %3 are elements beeing analyzed</comment>
        <translation>Pendant l'analyse, %1 %2 %3</translation>
    </message>
    <message>
        <source>Lexical error: %1 %2 %3</source>
        <comment>%1 %2 %3 are elements beeing analyzed</comment>
        <translation>Erreur lexicale : %1 %2 %3</translation>
    </message>
    <message>
        <source>Internal error: %1</source>
        <comment>%1 is the name of an error</comment>
        <translation>Erreur interne : %1</translation>
    </message>
    <message>
        <source>Fatal error: %1</source>
        <comment>%1 is the name of an error</comment>
        <translation>Erreur fatale : %1</translation>
    </message>
    <message>
        <source>Fatal error: %1 %2</source>
        <comment>%1 is the name of an error, %2 a parameter implied in the failure</comment>
        <translation>Erreur fatale : %1 %2</translation>
    </message>
    <message>
        <source>No memory left, close some applications and restart</source>
        <comment>Not enought memory error message</comment>
        <translation>Mémoire épuisée, fermez des applications et recommencez</translation>
    </message>
    <message>
        <source>Error during execution time: "%1" in traces file %2</source>
        <comment>%1 is the name of a function, %2 the name of a file</comment>
        <translation>Erreur pendant l'exécution : "%1" dans le fichier de traces %2</translation>
    </message>
    <message>
        <source>Info: some coverage traces are count-oriented and others not, count is ignored</source>
        <translation>Info : certaines traces de couverture comptent les passages et d'autres non, les comptes sont ignorés</translation>
    </message>
    <message>
        <source>Info: some fdc files are redundant with some others; they are ignored</source>
        <translation>Info : certains fichiers FDC sont redondants avec d'autres ; ils sont ignorés</translation>
    </message>
</context>
<context>
    <name>Display Message</name>
    <message>
        <source>%1 %2 - FATAL ERROR: %3
</source>
        <comment>Used for fatal error message
%1: product name
%2: executable name
%3: message to display</comment>
        <translation>%1 %2 - ERREUR FATALE : %3
</translation>
    </message>
    <message>
        <source>%1 %2 - INTERNAL ERROR: %3
</source>
        <comment>Used for internal error message
%1: product name
%2: executable name
%3: message to display</comment>
        <translation>%1 %2 - ERREUR INTERNE : %3
</translation>
    </message>
</context>
<context>
    <name>Fatal Error</name>
    <message>
        <source>No memory left</source>
        <comment>program failed on memory allocation</comment>
        <translation>Mémoire épuisée</translation>
    </message>
</context>
<context>
    <name>Internal Error</name>
    <message>
        <source>Please, contact your support</source>
        <translation>Veuillez contacter votre support</translation>
    </message>
</context>
<context>
    <name>Assertion</name>
    <message>
        <source>Cannot eval file key</source>
        <translation>Impossible de calculer la clé du fichier</translation>
    </message>
</context>
</TS>
